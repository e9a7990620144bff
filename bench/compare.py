#!/usr/bin/python3
"""The benchmark's jobs done by sqlite3 and by pandas on the same tables, so
that docs/performance.md's comparison can be repeated. Run by hand (see
bench/compare.sh); it takes a few minutes at ten million records.

For each size it takes the benchmark's main table (MORVANE_BENCH_DIR, as
scripts/bench.sh makes it), writes its CSV with `qtb export` (the same CSV
the import is timed on), and then times, each from its start to its end:

  the yardstick   one read of the .qtb table (`cat` into /dev/null)
  sqlite3         the import of the CSV (.import), then each job as one
                  command run by a process of its own on the database, its
                  rows written into /dev/null: every row (the listing), the
                  searches, the sorts, the filters, the export to CSV
  pandas          read_csv (the import), then each job on the frame in the
                  same process: the rows selected or sorted, not printed

and prints a markdown table of the seconds and of the peak memory (MiB) of
each sqlite3 process (counted by /usr/bin/time when it is there) and of the
pandas process after each job (its high-water mark so far).

  bench/compare.py [1e6|1e7 ...]
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
QTB = os.path.join(ROOT, "build", "cli", "qtb")
DIR = os.environ.get("MORVANE_BENCH_DIR") or os.path.join(tempfile.gettempdir(), "morvane-bench")
TABLES = {"1e6": "main1m.qtb", "1e7": "main10m.qtb"}
NAME, CODE, TEXT = "Наименование", "Код", "Описание"

# The jobs: (label, SQL run by sqlite3, what pandas does with the frame `d`).
JOBS = [
    ("every row (\"Показать все\", qtb list)", 'SELECT * FROM t;', lambda d: d.copy()),
    ("search \"равно\": Код = 777", f'SELECT * FROM t WHERE "{CODE}" = 777;', lambda d: d[d[CODE] == 777]),
    ("search \"содержит\": Наименование holds \"Item 1\"", f'SELECT * FROM t WHERE "{NAME}" LIKE \'%Item 1%\';',
     lambda d: d[d[NAME].str.contains("Item 1", case=False, regex=False)]),
    ("quick filter \"Item 4242\" (any column)",
     f'SELECT * FROM t WHERE "{NAME}" LIKE \'%Item 4242%\' OR "{CODE}" LIKE \'%Item 4242%\' OR "{TEXT}" LIKE \'%Item 4242%\';',
     lambda d: d[d[NAME].str.contains("Item 4242", case=False, regex=False)
                 | d[CODE].astype(str).str.contains("Item 4242", regex=False)
                 | d[TEXT].str.contains("Item 4242", case=False, regex=False)]),
    ("column filter 1000..2000 on Код", f'SELECT * FROM t WHERE "{CODE}" BETWEEN 1000 AND 2000;',
     lambda d: d[d[CODE].between(1000, 2000)]),
    ("sort by a text column (Наименование)", f'SELECT * FROM t ORDER BY "{NAME}";',
     lambda d: d.sort_values(NAME, kind="stable")),
    ("sort by a number column (Код)", f'SELECT * FROM t ORDER BY "{CODE}";',
     lambda d: d.sort_values(CODE, kind="stable")),
]


def timed(run):
    start = time.perf_counter()
    result = run()
    return time.perf_counter() - start, result


def peak_of(command, stdout=subprocess.DEVNULL):
    """Seconds and peak memory (MiB, or None) of a command, its output into /dev/null."""
    timer = shutil.which("time", path="/usr/bin")
    if timer:
        with tempfile.NamedTemporaryFile("r") as report:
            seconds, _ = timed(lambda: subprocess.run([timer, "-o", report.name, "-f", "%M"] + command,
                                                      stdout=stdout, check=True))
            return seconds, int(report.read().split()[-1]) / 1024
    seconds, _ = timed(lambda: subprocess.run(command, stdout=stdout, check=True))
    return seconds, None


def mib(value):
    return "-" if value is None else f"{value:.0f}"


def compare(size, rows):
    table = os.path.join(DIR, TABLES[size])
    if not os.path.exists(table):
        sys.exit(f"{table} is missing: run scripts/bench.sh {size} first (it makes the tables)")
    work = tempfile.mkdtemp(prefix="morvane-compare-", dir=DIR)
    try:
        csv = os.path.join(work, "main.csv")
        subprocess.run([QTB, "export", table, csv], stdout=subprocess.DEVNULL, check=True)
        read, _ = peak_of(["cat", table])
        rows.append((size, "one read of the .qtb table (cat)", f"{read:.3f}", "-", "-", "-"))

        # sqlite3: the CSV imported into a database of its own, then each job.
        db = os.path.join(work, "main.sqlite")
        # The CSV begins with a byte order mark and its first line holds the
        # titles; the table is made first, so that Код is a number column.
        schema = f'CREATE TABLE t ("{NAME}" TEXT, "{CODE}" INTEGER, "{TEXT}" TEXT, "№ записи" INTEGER);'
        with open(csv, "rb") as f, open(os.path.join(work, "plain.csv"), "wb") as out:
            head = f.read(3)
            if head != b"\xef\xbb\xbf":
                out.write(head)
            shutil.copyfileobj(f, out, 1 << 20)
        sq_import, sq_import_mib = peak_of(["sqlite3", db, schema, ".mode csv", ".separator ;",
                                            f".import --skip 1 {os.path.join(work, 'plain.csv')} t"])
        os.remove(os.path.join(work, "plain.csv"))

        # pandas: read_csv is its import; every job then runs on the frame.
        import pandas
        pd_import, frame = timed(lambda: pandas.read_csv(csv, sep=";", encoding="utf-8-sig"))
        pd_import_mib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        rows.append((size, "import of the CSV", f"{sq_import:.3f}", mib(sq_import_mib), f"{pd_import:.3f}",
                     mib(pd_import_mib)))

        for label, sql, job in JOBS:
            sq, sq_mib = peak_of(["sqlite3", db, sql])
            pd, _ = timed(lambda: job(frame))
            rows.append((size, label, f"{sq:.3f}", mib(sq_mib), f"{pd:.3f}",
                         mib(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)))

        sq, sq_mib = peak_of(["sqlite3", db, ".headers on", ".mode csv", ".separator ;",
                              f".once {os.path.join(work, 'sqlite.csv')}", "SELECT * FROM t;"])
        pd, _ = timed(lambda: frame.to_csv(os.path.join(work, "pandas.csv"), sep=";", index=False))
        rows.append((size, "export to CSV", f"{sq:.3f}", mib(sq_mib), f"{pd:.3f}",
                     mib(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    sizes = [a for a in sys.argv[1:] if a in TABLES] or list(TABLES)
    if not os.path.exists(QTB):
        sys.exit(f"{QTB} is missing: build first (scripts/build.sh)")
    rows = []
    for size in sizes:
        compare(size, rows)
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print(f"\nsqlite3 {subprocess.run(['sqlite3', '--version'], capture_output=True, text=True).stdout.split()[0]}, "
          f"pandas {__import__('pandas').__version__}, {os.cpu_count()} processors, load average {load} after.\n")
    print("| size | job | sqlite3 (s) | sqlite3 peak (MiB) | pandas (s) | pandas peak so far (MiB) |")
    print("|---|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


if __name__ == "__main__":
    main()
