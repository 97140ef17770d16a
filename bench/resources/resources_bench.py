#!/usr/bin/python3
"""Memory, idle CPU and wakeups of the real program, its review queue under load, and
what drawing an upload costs.

  resources_bench.py idle   --program EXE --service EXE [--settle 60] [--window 60]
                            [--watcher on|off] [--only shown|hidden] [--page-css RULE ...]
  resources_bench.py queue  --program EXE --service EXE --picture PNG [--count 250]
  resources_bench.py upload --program EXE --service EXE --picture PNG [--count 10]

idle:   signed in, watcher on (or off), first with the window shown, then closed to
        the tray: in each phase, after --settle seconds the summed PSS of the program
        and its WebKit processes, then over --window seconds every thread's CPU time
        and voluntary context switches (each one a wakeup after a sleep). Each
        --page-css rule is added to the page's stylesheet first, to measure a change
        of the page's look without building the program again.
queue:  --count copies of --picture written into ~/Desktop before the start, the
        backlog scan on and auto-sync off so that they queue. Two starts of the
        program on the same home: cold (an empty thumbnail cache) and warm (the
        cache the first start left). In each, on the page's own clock: when the
        first thumbnail was asked for (the queue is shown), when the first screen of
        thumbnails was complete, and, scrolling the list a screen at a time as each
        screen completes, when every thumbnail was; the CPU time of the program's
        processes, their peak memory throughout (sampled every 0.2 s) and 30 s later.
upload: signed in, watcher and auto-sync on; --count copies of --picture moved into
        ~/Desktop one after the other with the window shown, then as many with it
        closed to the tray; for each, the CPU time of the program's processes from the
        move until the service has the upload and the progress bar has gone again.
        The difference between the two phases is what drawing the upload costs (its
        progress bar, ring, stripes and glow, and the page's other changes).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_world import World, wait_until  # noqa: E402
from process_tree import PeakSampler, mib  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def print_memory(title, memory):
    total = sum(kib for _, kib in memory.values())
    print(f"{title}: {mib(total):.1f} MiB PSS in {len(memory)} processes")
    for pid, (name, kib) in sorted(memory.items(), key=lambda item: -item[1][1]):
        print(f"    {name:<24} {mib(kib):7.1f} MiB")
    return total


def print_wakeups(before, after, seconds):
    rows = []
    for key, (pname, comm, ticks, vol, invol) in after.items():
        if key not in before:
            continue
        _, _, ticks0, vol0, invol0 = before[key]
        rows.append((pname, comm, key[1], ticks - ticks0, vol - vol0, invol - invol0))
    cpu = sum(r[3] for r in rows) / CLOCK_TICKS
    wakeups = sum(r[4] for r in rows)
    print(f"over {seconds:.0f} s: CPU {cpu:.2f} s ({100 * cpu / seconds:.3f} % of one core), "
          f"{wakeups} wakeups ({wakeups / seconds:.2f}/s) in {len(rows)} threads")
    print(f"    {'process':<22} {'thread':<18} {'wakeups':>8} {'per s':>7} {'CPU ms':>7}")
    for pname, comm, tid, dticks, dvol, dinvol in sorted(rows, key=lambda r: -r[4]):
        if dvol == 0 and dticks == 0:
            continue
        print(f"    {pname:<22} {comm:<18} {dvol:>8} {dvol / seconds:>7.2f} {1000 * dticks / CLOCK_TICKS:>7.0f}")
    silent = sum(1 for r in rows if r[4] == 0 and r[3] == 0)
    print(f"    ({silent} threads never woke)")


def thread_roles(pid):
    """{tid: the innermost frames of the program's own code or of the library it waits in}, from gdb."""
    out = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 40"],
                         capture_output=True, text=True, timeout=120).stdout
    roles, tid, frames = {}, None, []
    for line in out.splitlines() + ["Thread 0 (LWP 0)"]:
        m = re.match(r"Thread \d+ .*LWP (\d+)", line)
        if m:
            if tid is not None:
                ours = [f for f in frames if "gbx::" in f]
                named = [f for f in frames if not f.startswith(("__", "std::", "pthread", "start_thread", "clone",
                                                                 "syscall", "g_thread_proxy"))]
                roles[tid] = " < ".join(ours[:3]) if ours else " < ".join(named[:8])
            tid, frames = int(m.group(1)), []
            continue
        m = re.match(r"#\d+\s+(?:0x[0-9a-f]+ in )?([^(]+)\s*\(", line)
        if m:
            frames.append(m.group(1).strip()[:70])
    return roles


def idle(args, world):
    watching = args.watcher == "on"
    world.write_preferences(watcherAutostart=watching)
    world.start()
    world.sign_in()
    if watching:
        world.wait_watcher_active()
    print(f"watcher {args.watcher}: the Monitoring card says {world.text('watcher-summary')!r}")
    for rule in args.page_css:
        # Through the CSS object model: the page's policy allows no inline style sheets.
        world.execute("const sheet = document.styleSheets[0]; sheet.insertRule(arguments[0], sheet.cssRules.length);",
                      [rule])
        print(f"page rule added: {rule}")
    phases = [args.only] if args.only else ["shown", "hidden"]
    for phase in phases:
        if phase == "hidden":
            world.hide_window()
        print(f"\n== window {phase} (load average {os.getloadavg()[0]:.2f})")
        time.sleep(args.settle)
        print_memory(f"idle after {args.settle} s", world.tree.memory())
        before = world.tree.threads()
        time.sleep(args.window)
        after = world.tree.threads()
        print_wakeups(before, after, args.window)
        print(f"load average {os.getloadavg()[0]:.2f}")
        if args.stacks:
            print("threads of the program process that woke (gdb):")
            for tid, role in thread_roles(world.tree.root).items():
                key = (world.tree.root, tid)
                if key in before and key in after and after[key][3] > before[key][3]:
                    print(f"    {tid}: {after[key][3] - before[key][3]} wakeups: {role}")


# What the page shows of the queue's thumbnails, on the page's own clock
# (milliseconds since the page began loading): every thumbnail asked for has a
# resource-timing entry, from its request to its last byte.
THUMBNAILS_JS = """
const list = document.getElementById('backlog-list');
const imgs = Array.from(list.querySelectorAll('.backlog-thumb'));
const box = list.getBoundingClientRect();
const onScreen = (img) => {
  const r = img.getBoundingClientRect();
  return r.bottom > Math.max(box.top, 0) && r.top < Math.min(box.bottom, window.innerHeight);
};
const loaded = (img) => img.complete && img.naturalWidth > 1;
const entries = new Map(performance.getEntriesByType('resource')
  .filter((e) => e.name.includes('/thumb/')).map((e) => [e.name, e]));
const shown = imgs.filter(onScreen);
const ends = (some) => some.every((img) => entries.has(img.src))
  ? Math.max(...some.map((img) => entries.get(img.src).responseEnd)) : null;
return {
  items: imgs.length,
  shown: shown.length,
  shownLoaded: shown.filter(loaded).length,
  loaded: imgs.filter(loaded).length,
  asked: entries.size,
  firstAsked: entries.size ? Math.min(...Array.from(entries.values()).map((e) => e.startTime)) : null,
  shownEnd: ends(shown),
  allEnd: ends(imgs),
  scrolledToEnd: list.scrollTop + list.clientHeight >= list.scrollHeight - 1,
};
"""

SCROLL_JS = "const list = document.getElementById('backlog-list'); list.scrollTop += list.clientHeight;"


def thumbnails_run(args, world, title):
    """One start of the program with the queue filled; prints and gives its figures."""
    world.start()
    sampler = PeakSampler(world.tree, interval=0.2)
    wait_until(lambda: world.execute(THUMBNAILS_JS)["items"] >= args.count, "the queue to list every screenshot",
               timeout=600)
    first = wait_until(lambda: (lambda t: t if t["shown"] and t["shownLoaded"] == t["shown"] else None)(
        world.execute(THUMBNAILS_JS)), "the first screen of thumbnails", timeout=600, step=0.05)
    while True:
        state = world.execute(THUMBNAILS_JS)
        if state["loaded"] >= args.count:
            break
        if state["shownLoaded"] == state["shown"]:
            world.execute(SCROLL_JS)
        time.sleep(0.05)
    final = world.execute(THUMBNAILS_JS)
    cpu = world.tree.cpu_seconds()
    peak = sampler.stop()
    start = final["firstAsked"]
    print(f"{title}: first screen ({first['shown']} thumbnails) complete {first['shownEnd'] - start:.0f} ms after "
          f"the queue was shown; all {args.count} {final['allEnd'] - start:.0f} ms after it, scrolling a screen "
          f"at a time ({final['asked']} asked for)")
    print(f"    CPU time of the program's processes since the start: {cpu:.1f} s; peak memory {mib(peak):.1f} MiB; "
          f"load average {os.getloadavg()[0]:.2f}")
    print_memory("    memory with the thumbnails shown", world.tree.memory())
    return first["shownEnd"] - start, final["allEnd"] - start, peak


def queue(args, world):
    desktop = os.path.join(world.home, "Desktop")
    now = time.time()
    for i in range(args.count):
        path = os.path.join(desktop, f"Screenshot 2026-12-01 at 10.{i // 60:02d}.{i % 60:02d}.png")
        shutil.copyfile(args.picture, path)
        os.utime(path, (now - 3600 - i, now - 3600 - i))
    world.write_preferences(autoSyncNewScreenshots=False, reviewBacklogOnLaunch=True)
    thumbnails_run(args, world, "cold (empty thumbnail cache)")
    time.sleep(30)
    print_memory("memory 30 s later", world.tree.memory())
    cache = os.path.join(world.root, "cache", "thumbnails")
    entries = [os.path.join(d, f) for d, _, files in os.walk(cache) for f in files]
    print(f"thumbnail cache: {len(entries)} files, {sum(os.path.getsize(e) for e in entries) / 2**20:.1f} MiB")
    world.stop_program()
    thumbnails_run(args, world, "warm (the cache of the first start)")


# The progress bar shows 100 for 1.2 s after a success, then goes; a little more
# lets its last repaint land.
PROGRESS_GONE_S = 2.0


def upload(args, world):
    world.write_preferences(watcherAutostart=True, autoSyncNewScreenshots=True)
    world.start()
    world.sign_in()
    world.wait_watcher_active()
    desktop = os.path.join(world.home, "Desktop")
    staging = os.path.join(world.root, "staging")
    os.makedirs(staging, exist_ok=True)
    time.sleep(args.settle)
    per_phase = {}
    for phase in ["shown", "hidden"]:
        if phase == "hidden":
            world.hide_window()
            time.sleep(args.settle)
        print(f"\n== window {phase} (load average {os.getloadavg()[0]:.2f})")
        rows = []
        for i in range(args.count):
            name = f"Screenshot 2026-12-01 at 11.{len(per_phase):02d}.{i:02d}.png"
            # Written beside the folder and moved in, so that the watcher sees it whole.
            shutil.copyfile(args.picture, os.path.join(staging, name))
            received = len(world.received_uploads())
            cpu0, wall0 = world.tree.cpu_seconds(), time.monotonic()
            os.replace(os.path.join(staging, name), os.path.join(desktop, name))
            wait_until(lambda: len(world.received_uploads()) > received, "the upload", step=0.02)
            arrived = time.monotonic() - wall0
            time.sleep(PROGRESS_GONE_S)
            cpu = world.tree.cpu_seconds() - cpu0
            rows.append(cpu)
            state = world.execute(
                "return [document.getElementById('upload-progress').hidden, document.getAnimations().length];")
            print(f"    upload {i + 1}: at the service after {arrived:.2f} s; CPU {cpu:.2f} s until "
                  f"{PROGRESS_GONE_S:.0f} s later; then progress hidden {state[0]}, "
                  f"{state[1]} animations running")
        rows.sort()
        per_phase[phase] = rows[len(rows) // 2]
        print(f"median CPU per upload, window {phase}: {per_phase[phase]:.2f} s "
              f"(min {rows[0]:.2f}, max {rows[-1]:.2f}); load average {os.getloadavg()[0]:.2f}")
    print(f"\ndrawing one upload (shown minus hidden, medians): {per_phase['shown'] - per_phase['hidden']:.2f} s of CPU")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["idle", "queue", "upload"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--webdriver", default="WebKitWebDriver")
    parser.add_argument("--settle", type=int, default=60)
    parser.add_argument("--window", type=int, default=60)
    parser.add_argument("--watcher", choices=["on", "off"], default="on", help="idle: watcher on or off")
    parser.add_argument("--only", choices=["shown", "hidden"], help="idle: measure one phase only")
    parser.add_argument("--page-css", action="append", default=[], metavar="RULE",
                        help="idle: a CSS rule added to the page's stylesheet (may be given again)")
    parser.add_argument("--stacks", action="store_true", help="name the program's waking threads with gdb")
    parser.add_argument("--picture")
    parser.add_argument("--count", type=int, help="queue: 250 screenshots; upload: 10 uploads a phase")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder (logs)")
    args = parser.parse_args()
    if args.count is None:
        args.count = 250 if args.mode == "queue" else 10
    if args.mode in ("queue", "upload") and not args.picture:
        parser.error(f"{args.mode} needs --picture")
    world = World(args.program, args.service, args.webdriver, keep=args.keep)
    try:
        print(f"program {args.program}; load average {os.getloadavg()[0]:.2f}")
        {"idle": idle, "queue": queue, "upload": upload}[args.mode](args, world)
        print(f"load average at the end {os.getloadavg()[0]:.2f}")
    finally:
        if args.keep:
            print("files kept in " + world.root)
        world.close()


if __name__ == "__main__":
    main()
