#!/usr/bin/env python3
"""Writes the workbooks the import tests read, with openpyxl, into OUTDIR."""
import datetime
import io
import re
import sys
import zipfile

import openpyxl

out = sys.argv[1]
HEADER = ["合同号", "凭证号", "日期", "卡号", "产品名称", "入库数量", "入库单价", "销售数量", "收汇（美元）", "汇率", "备注"]
ROWS = [
    ["KS-001", "P-17", datetime.datetime(2024, 3, 5), "A100", "热轧卷板", 120, 3456.5, 20, 1500.25, 7.1234, "备注一"],
    ["KS-002", "P-18", datetime.datetime(2024, 3, 6, 8, 30), "A101", "冷轧板, 1.0mm", 80, 4100, None, None, None, None],
    ["KS-003", "P-19", None, None, "镀锌板", None, 3999.9999, 5, None, 6.9, "x"],
]


def book(rows=ROWS, epoch1904=False):
    wb = openpyxl.Workbook()
    if epoch1904:
        wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "账目"
    ws.append(HEADER)
    for row in rows:
        ws.append(row)
    for cell in ws["C"][1:]:
        cell.number_format = "yyyy/m/d h:mm"
    return wb


book().save(f"{out}/openpyxl.xlsx")
book(epoch1904=True).save(f"{out}/openpyxl1904.xlsx")

# A second sheet chosen by name, the first one being something else.
wb = book()
first = wb.create_sheet("说明", 0)
first.append(["这一页不是账目"])
wb.save(f"{out}/twosheets.xlsx")

wb = book()
wb.active.merge_cells("A2:B2")
wb.save(f"{out}/merged.xlsx")

# A formula openpyxl writes without a cached value.
wb = book()
wb.active["F3"] = "=F2*2"
wb.save(f"{out}/formula.xlsx")

data = open(f"{out}/openpyxl.xlsx", "rb").read()
open(f"{out}/truncated.xlsx", "wb").write(data[: len(data) // 2])

with zipfile.ZipFile(f"{out}/notworkbook.xlsx", "w") as z:
    z.writestr("readme.txt", "no workbook here")

# Row numbers beyond the largest sheet Excel writes.
source = zipfile.ZipFile(io.BytesIO(data))
with zipfile.ZipFile(f"{out}/toolong.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
    for item in source.infolist():
        content = source.read(item.filename)
        if item.filename == "xl/worksheets/sheet1.xml":
            text = content.decode()
            text = re.sub(r'r="4"', 'r="1048577"', text)
            text = re.sub(r'r="([A-Z]+)4"', r'r="\g<1>1048577"', text)
            content = text.encode()
        z.writestr(item, content)
