# Prints every cell of the first sheet of an .xlsx file as JSON, read by
# openpyxl: "s:" texts, "n:" numbers to 15 significant digits, "d:" dates,
# "" empty cells; with each cell's number format, the frozen cell and the
# column widths; and the deflate option the sheet was packed with (the
# general-purpose bits 1-2 of its zip entry: 3 = fastest), and whether every
# entry of the zip reads back with its checksum.
import datetime
import json
import sys
import zipfile

import openpyxl
from openpyxl.utils import get_column_letter

sheet = openpyxl.load_workbook(sys.argv[1]).active
cells, formats = [], []
for row in sheet.iter_rows():
    values = []
    for cell in row:
        v = cell.value
        if v is None:
            values.append("")
        elif isinstance(v, str):
            values.append("s:" + v)
        elif isinstance(v, datetime.datetime):
            values.append("d:" + v.isoformat(sep=" "))
        elif isinstance(v, (int, float)) and not isinstance(v, bool):
            values.append("n:" + format(v, ".15g"))
        else:
            values.append("?:" + repr(v))
    cells.append(values)
    formats.append([cell.number_format for cell in row])
widths = [sheet.column_dimensions[get_column_letter(i + 1)].width for i in range(sheet.max_column)]
book = zipfile.ZipFile(sys.argv[1])
packing = (book.getinfo("xl/worksheets/sheet1.xml").flag_bits >> 1) & 3
print(json.dumps({"cells": cells, "formats": formats, "freeze": sheet.freeze_panes, "widths": widths,
                  "packing": packing, "sound": book.testzip() is None}, ensure_ascii=False))
