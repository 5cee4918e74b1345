#!/usr/bin/env python3
"""Every relative Markdown link in the documents below a package's folder leads to a file
that the package holds: check_links.py FOLDER. Prints each link that leads nowhere and
exits 1 when there is one."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
broken = []
checked = 0
for document in sorted(root.rglob("*")):
    if document.suffix not in (".md", ".txt") or not document.is_file():
        continue
    for target in re.findall(r"\[[^\]\n]*\]\(([^)\n]*)\)", document.read_text(errors="replace")):
        if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target) or target.startswith("#"):
            continue
        checked += 1
        if not (document.parent / target.split("#")[0]).is_file():
            broken.append(f"{document.relative_to(root)}: {target}")
print("\n".join(broken) if broken else f"{checked} links, all to files of the package")
sys.exit(1 if broken or checked == 0 else 0)
