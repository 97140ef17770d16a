#!/usr/bin/python3
"""A burst of screenshots saved into the watched Desktop while the program runs.

  burst_bench.py --program EXE --service EXE --recompress EXE [--count 200] [--spread 2] [--ladder-rounds 3]
                 [--clicks]

The real program, signed in with the watcher on, against the dev service. The
recompression benchmark's corpus (1920 x 1080 to 5120 x 2880, drawn like busy
app windows) is copied --count times into ~/Desktop within --spread seconds, as
a screenshot tool writes them. Counted at the service: every one stored exactly
once (lost, duplicates), and the time from the first write until the last one
was stored. Sampled every 100 ms: the summed PSS of the program and its WebKit
processes (peak). Then, in the same run, the ladder of each corpus file in a
fresh process (`recompress_bench ladder FILE TYPE shared`, median of
--ladder-rounds), summed over the burst as the work no upload can avoid.
With --clicks, the page's Settings and Dashboard buttons are clicked in turn
every half second until the last upload is stored, and each click is timed on
the page's clock until the program's answer changes the page.
"""
import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources"))
from bench_world import World, wait_until  # noqa: E402
from process_tree import PeakSampler, mib  # noqa: E402

CORPUS = [("window-1920x1080.png", "image/png"), ("window-2880x1800.jpg", "image/jpeg"),
          ("window-2880x1800.png", "image/png"), ("window-5120x2880.png", "image/png")]


def corpus_folder(recompress):
    subprocess.run([recompress, "corpus"], check=True)
    return os.path.join(os.path.dirname(os.path.abspath(recompress)), "corpus")


def ladder_seconds(recompress, path, mime, rounds):
    times = []
    for _ in range(rounds):
        line = subprocess.run([recompress, "ladder", path, mime, "shared"], check=True, capture_output=True,
                              text=True).stdout.split()
        times.append(float(line[0]))
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--recompress", required=True)
    parser.add_argument("--webdriver", default="WebKitWebDriver")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--spread", type=float, default=2.0)
    parser.add_argument("--ladder-rounds", type=int, default=3)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--clicks", action="store_true")
    args = parser.parse_args()

    folder = corpus_folder(args.recompress)
    world = World(args.program, args.service, args.webdriver, keep=args.keep)
    try:
        print(f"program {args.program}; load average {os.getloadavg()[0]:.2f}")
        world.write_preferences(watcherAutostart=True)
        world.start()
        world.sign_in()
        world.wait_watcher_active()
        desktop = os.path.join(world.home, "Desktop")
        plan = []
        for i in range(args.count):
            name, mime = CORPUS[i % len(CORPUS)]
            extension = os.path.splitext(name)[1]
            plan.append((os.path.join(folder, name), f"Screenshot 2026-12-16 at 12.00.00 ({i:03d}){extension}"))
        sampler = PeakSampler(world.tree)
        first = time.time()
        for i, (source, target) in enumerate(plan):
            pause = first + i * args.spread / args.count - time.time()
            if pause > 0:
                time.sleep(pause)
            shutil.copyfile(source, os.path.join(desktop, target))
        written = time.time() - first

        answers = []

        def all_stored():
            if args.clicks:
                button = "nav-settings-btn" if len(answers) % 2 == 0 else "nav-dashboard-btn"
                answers.append(world.click_answer_ms(button, "main-panel"))
            uploads = world.received_uploads()
            return uploads if len({u["file_name"] for u in uploads}) >= args.count else None

        try:
            uploads = wait_until(all_stored, "every upload", timeout=1800, step=0.5)
        except TimeoutError:
            uploads = world.received_uploads()
        time.sleep(5)  # anything sent twice arrives now
        uploads = world.received_uploads()
        peak = sampler.stop()
        names = collections.Counter(os.path.splitext(u["file_name"])[0] for u in uploads)
        expected = {os.path.splitext(target)[0] for _, target in plan}
        lost = len(expected - set(names))
        duplicates = sum(n - 1 for n in names.values() if n > 1)
        last = max((u.get("received_at_ms", 0) for u in uploads), default=0) / 1000.0
        took = last - first
        print(f"{args.count} screenshots written in {written:.2f} s; the service stored {len(uploads)}: "
              f"{lost} lost, {duplicates} duplicates; the last stored {took:.1f} s after the first write")
        print(f"peak memory (sum of PSS): {mib(peak):.1f} MiB")
        if any(a >= 0 for a in answers):
            timed = sorted(a for a in answers if a >= 0)
            print(f"clicks during the burst: {len(answers)}, {len(answers) - len(timed)} unanswered within 10 s; "
                  f"answered in median {statistics.median(timed):.1f} ms, 95th percentile "
                  f"{timed[int(0.95 * (len(timed) - 1))]:.1f} ms, slowest {timed[-1]:.1f} ms; "
                  f"{sum(1 for a in timed if a > 100)} over 100 ms")
        for pid, (name, kib) in sorted(sampler.peak_detail.items(), key=lambda item: -item[1][1]):
            print(f"    {name:<24} {mib(kib):7.1f} MiB")
    finally:
        world.close()

    counts = collections.Counter(CORPUS[i % len(CORPUS)] for i in range(args.count))
    total = 0.0
    for (name, mime), n in counts.items():
        seconds = ladder_seconds(args.recompress, os.path.join(folder, name), mime, args.ladder_rounds)
        total += n * seconds
        print(f"ladder {name}: {seconds:.2f} s (median of {args.ladder_rounds}) x {n}")
    print(f"sum of the ladder times: {total:.1f} s; the burst took {took / total:.2f} x that")
    print(f"load average at the end {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
