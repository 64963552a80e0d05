# Prints the rows of a CSV file as JSON, read by Python's csv module, with
# whether it starts with a UTF-8 byte-order mark and ends its lines with CRLF.
import csv
import io
import json
import sys

data = open(sys.argv[1], "rb").read()
text = data.decode("utf-8-sig")
rows = list(csv.reader(io.StringIO(text, newline="")))
print(json.dumps({"bom": data.startswith(b"\xef\xbb\xbf"), "crlf": data.endswith(b"\r\n"), "rows": rows},
                 ensure_ascii=False))
