"""Times from exec until a file appears: the median of N runs, each with fresh
HOME and XDG directories. The program is killed once the file is there."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def one_run(command, marker_of):
    base = tempfile.mkdtemp(prefix="quorvel-bench-")
    env = dict(os.environ)
    env.update(HOME=f"{base}/home", XDG_CONFIG_HOME=f"{base}/config", XDG_DATA_HOME=f"{base}/data",
               XDG_CACHE_HOME=f"{base}/cache", NO_AT_BRIDGE="1")
    for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
        os.makedirs(env[key], exist_ok=True)
    marker = marker_of(base)
    argv = [part.replace("{marker}", marker) for part in command]
    start = time.perf_counter()
    child = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        while not os.path.exists(marker):
            if child.poll() is not None:
                raise RuntimeError(f"{argv[0]} exited with {child.returncode}")
            if time.perf_counter() - start > 60:
                raise RuntimeError("no answer within 60 s")
            time.sleep(0.001)
        return time.perf_counter() - start
    finally:
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        child.wait()
        shutil.rmtree(base, ignore_errors=True)


def median_of(runs, command, marker_of):
    one_run(command, marker_of)  # warm the file cache
    return statistics.median(one_run(command, marker_of) for _ in range(runs))


if __name__ == "__main__":
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    program, floor = sys.argv[2], sys.argv[3]
    # The page's first command is storage_configured, whose first answer
    # follows the creation of "storage.json".
    quorvel = median_of(runs, [program], lambda base: f"{base}/config/com.quorvel.desktop/storage.json")
    floor_time = median_of(runs, [floor, "{marker}"], lambda base: f"{base}/floor-answered")
    print(f"start-up to first command answered, median of {runs} runs")
    print(f"  quorvel: {quorvel * 1000:8.1f} ms")
    print(f"  floor:   {floor_time * 1000:8.1f} ms  (minimal WebKitGTK page from a custom scheme)")
    print(f"  ratio:   {quorvel / floor_time:8.2f} x  (goal: at most 1.3 x)")
