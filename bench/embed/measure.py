"""Times the embedded table's full and incremental rebuilds; see bench/embed.sh.
The stand-in bundle and the change to studio.css are undone on exit."""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

STANDIN_SIZE = 20 * 1024 * 1024
INCREMENTAL_RUNS = 5


def standin_text(size):
    """Random-ish text: words of a made-up vocabulary, so it compresses like
    prose rather than like noise or like one repeated line."""
    rng = random.Random(20261212)
    letters = "abcdefghijklmnopqrstuvwxyz"
    words = ["".join(rng.choices(letters, k=rng.randint(2, 11))) for _ in range(6000)]
    parts, length = [], 0
    while length < size:
        line = " ".join(rng.choices(words, k=12)) + rng.choice([".\n", ",\n", ";\n", "\n"])
        parts.append(line)
        length += len(line)
    return "".join(parts)[:size]


def rebuild(generator, web_root, icon, include, work, cache, name):
    """One rebuild of the table: the generator, then the compile of its source."""
    source = os.path.join(work, name + ".cpp")
    start = time.perf_counter()
    subprocess.run([generator, web_root, icon, source, cache], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["c++", "-std=gnu++23", "-O2", "-I", include, "-c", source, "-o", source + ".o"], check=True)
    return time.perf_counter() - start


def main():
    generator, web_root, icon, include = sys.argv[1:5]
    standin = os.path.join(web_root, "vendor", "embed-bench-standin.bundle.mjs")
    css_path = os.path.join(web_root, "studio.css")
    with open(css_path, "rb") as file:
        css = file.read()
    work = tempfile.mkdtemp(prefix="quorvel-embed-bench-")
    try:
        with open(standin, "w") as file:
            file.write(standin_text(STANDIN_SIZE))
        files = sum(len(names) for _, _, names in os.walk(web_root))
        cache = os.path.join(work, "cache")

        full = rebuild(generator, web_root, icon, include, work, cache, "full")
        incremental = []
        for run in range(INCREMENTAL_RUNS):
            # One line of the stylesheet changes: a rule's value.
            changed = css.replace(b"\n", f"\n/* edit {run} */ ".encode(), 1)
            with open(css_path, "wb") as file:
                file.write(changed)
            incremental.append(rebuild(generator, web_root, icon, include, work, cache, f"incremental{run}"))
    finally:
        with open(css_path, "wb") as file:
            file.write(css)
        if os.path.exists(standin):
            os.remove(standin)
        shutil.rmtree(work, ignore_errors=True)

    median = statistics.median(incremental)
    ratio = median / full
    print(f"embedding benchmark ({files} files, {STANDIN_SIZE // (1024 * 1024)} MB stand-in bundle; "
          f"median of {INCREMENTAL_RUNS} incremental rebuilds)")
    print(f"  full embed, no cache                 {full:8.2f} s")
    print(f"  after one line of studio.css changed {median:8.2f} s")
    print(f"  ratio                                {ratio:8.3f}   goal < 0.100   {'met' if ratio < 0.1 else 'MISSED'}")


if __name__ == "__main__":
    main()
