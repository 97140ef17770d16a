"""What the benchmarks read about the program's processes from /proc.

The program and every process below it (WebKit's web and network processes):
proportional set size (PSS), CPU time, and per thread CPU time and voluntary
context switches (each one a wakeup after a sleep).
"""
import os
import threading


class ProcessTree:
    """The program and every process below it (WebKit's web and network processes)."""

    def __init__(self, root_pid):
        self.root = root_pid

    @staticmethod
    def _children():
        children = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        return children

    def pids(self):
        children = self._children()
        out, todo = [], [self.root]
        while todo:
            pid = todo.pop()
            out.append(pid)
            todo.extend(children.get(pid, []))
        return out

    @staticmethod
    def name(pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                return f.read().strip()
        except OSError:
            return "?"

    @staticmethod
    def pss_kib(pid):
        """PSS from smaps_rollup (RSS where that is not readable)."""
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        return int(line.split()[1])
        except OSError:
            pass
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def cpu_seconds(self):
        """User and system time of the program's processes so far (their exited threads too)."""
        total = 0
        for pid in self.pids():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rindex(")") + 2:].split()
            total += int(fields[11]) + int(fields[12])
        return total / os.sysconf("SC_CLK_TCK")

    def memory(self):
        """{pid: (name, PSS KiB)} of every process of the program now."""
        return {pid: (self.name(pid), self.pss_kib(pid)) for pid in self.pids()}

    def threads(self):
        """{(pid, tid): (process name, thread name, CPU ticks, voluntary switches, involuntary switches)}."""
        out = {}
        for pid in self.pids():
            pname = self.name(pid)
            try:
                tids = os.listdir(f"/proc/{pid}/task")
            except OSError:
                continue
            for tid in tids:
                base = f"/proc/{pid}/task/{tid}"
                try:
                    with open(base + "/stat") as f:
                        stat = f.read()
                    with open(base + "/status") as f:
                        status = f.read()
                    with open(base + "/comm") as f:
                        comm = f.read().strip()
                except OSError:
                    continue
                fields = stat[stat.rindex(")") + 2:].split()
                ticks = int(fields[11]) + int(fields[12])
                vol = int(next(ln.split()[1] for ln in status.splitlines()
                               if ln.startswith("voluntary_ctxt_switches")))
                invol = int(next(ln.split()[1] for ln in status.splitlines()
                                 if ln.startswith("nonvoluntary_ctxt_switches")))
                out[(pid, int(tid))] = (pname, comm, ticks, vol, invol)
        return out


class PeakSampler:
    """Samples the summed PSS of a process tree every interval seconds, keeping the peak."""

    def __init__(self, tree, interval=0.1):
        self.tree, self.interval = tree, interval
        self.peak_kib, self.peak_detail = 0, {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            memory = self.tree.memory()
            total = sum(kib for _, kib in memory.values())
            if total > self.peak_kib:
                self.peak_kib, self.peak_detail = total, memory
            self._stop.wait(self.interval)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.peak_kib


def mib(kib):
    return kib / 1024.0
