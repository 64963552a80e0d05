#!/usr/bin/python3
"""Writes, with LibreOffice driven through UNO, the workbooks of CSVFILE that
its command line cannot: with a password to open (an encrypted package for
xlsx, FILEPASS for xls) and with a calculated formula, into OUTDIR.

usage: office_workbooks.py CSVFILE OUTDIR
"""
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import NamedValue, PropertyValue
from com.sun.star.connection import NoConnectException

PASSWORD = "secret"


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def named(name, value):
    v = NamedValue()
    v.Name = name
    v.Value = value
    return v


def connect(office, pipe):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + 180
    while True:
        try:
            return resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
        except NoConnectException:
            # The office has not opened its pipe yet.
            if office.poll() is not None or time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def store(doc, outdir, name, filter_name, *extra):
    url = uno.systemPathToFileUrl(os.path.join(outdir, name))
    # uno.invoke keeps the typed sequence of EncryptionData intact.
    uno.invoke(doc, "storeToURL", (url, (prop("FilterName", filter_name),) + extra))


def main():
    source, outdir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    pipe = f"zarn-writers-{os.getpid()}"
    profile = "file://" + os.path.join(outdir, "lo-uno-profile")
    office = subprocess.Popen(["soffice", "--headless", "--norestore", "--nologo", f"-env:UserInstallation={profile}",
                               f"--accept=pipe,name={pipe};urp;"])
    try:
        context = connect(office, pipe)
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                           (prop("Hidden", True), prop("FilterName", "Text - txt - csv (StarCalc)"),
                                            prop("FilterOptions", "44,34,76,1")))
        # The xlsx filter encrypts with the password of the encryption data.
        ooxml = uno.Any("[]com.sun.star.beans.NamedValue",
                        (named("OOXPassword", PASSWORD), named("CryptoType", "Standard")))
        store(doc, outdir, "password.xlsx", "Calc MS Excel 2007 XML", prop("EncryptionData", ooxml))
        store(doc, outdir, "password.xls", "MS Excel 97", prop("Password", PASSWORD))

        # 入库数量 of the second data row and 产品名称 of the third as
        # formulas, a number and a text; the office saves their results.
        sheet = doc.Sheets.getByIndex(0)
        sheet.getCellRangeByName("F3").setFormula("=F2*2")
        sheet.getCellRangeByName("E4").setFormula('=E2&"-B"')
        doc.calculateAll()
        store(doc, outdir, "formula-lo.xlsx", "Calc MS Excel 2007 XML")
        store(doc, outdir, "formula-lo.xls", "MS Excel 97")
        doc.close(True)
        try:
            desktop.terminate()
        except Exception:  # the bridge goes down with the office
            pass
        office.wait(timeout=120)
    finally:
        if office.poll() is None:
            office.kill()
            office.wait()


main()
