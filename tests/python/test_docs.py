#!/usr/bin/env python3
"""The walk-throughs of a page of docs/ (docs/python.md unless another is named) run as written,
one namespace for the page: every ```python block but one that starts a Dask cluster (test_dask.py
runs that). Their figures go to a temporary folder, or, with MAGMARIN_UPDATE_DOCS=1, to docs/images,
where the page shows them; every figure the page shows must be made by its blocks.

Usage: test_docs.py DOCS_DIR [PAGE]
Exit status 77 (skipped) when pandas, matplotlib or the package cannot be imported.
"""
import os
import re
import sys
import tempfile
import warnings

try:
    import matplotlib
    matplotlib.use("Agg")
    import pandas  # noqa: F401
    import magmarin
except ImportError as e:
    print(f"{e}: test skipped")
    sys.exit(77)

docs = sys.argv[1]
name = sys.argv[2] if len(sys.argv) > 2 else "python.md"
page = open(os.path.join(docs, name), encoding="utf-8").read()
blocks = [b for b in re.findall(r"```python\n(.*?)```", page, re.S) if "dask" not in b]
update = os.environ.get("MAGMARIN_UPDATE_DOCS") == "1"
with tempfile.TemporaryDirectory() as scratch:
    images = os.path.join(docs, "images") if update else scratch
    os.makedirs(images, exist_ok=True)
    namespace = {"IMAGES": images}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", magmarin.MagmarinWarning)
        for i, block in enumerate(blocks):
            try:
                exec(compile(block, f"docs/{name} block {i + 1}", "exec"), namespace)
            except Exception as e:
                print(f"docs/{name}, block {i + 1} fails: {type(e).__name__}: {e}\n{block}")
                sys.exit(1)
    shown = re.findall(r"\(images/([^)]+\.png)\)", page)
    made = sorted(os.listdir(images))
    missing = [f for f in shown if f not in made]
    if missing:
        print("figures the page shows but no block makes:", missing)
        sys.exit(1)
    for f in shown:
        if os.path.getsize(os.path.join(images, f)) < 5000:
            print(f"{f}: hardly a figure")
            sys.exit(1)
print(f"{len(blocks)} blocks of docs/{name} ran; figures: {', '.join(shown)}")
