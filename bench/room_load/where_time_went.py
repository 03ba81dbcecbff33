#!/usr/bin/env python3
# Where a server's time went, from the profile the load bench records (--perf-record FILE):
#   bench/room_load/where_time_went.py FILE
# Each sample's call stack is put in the classes below (a sample may be in several): the system
# calls; the protocol input (process_backlog: IP, TCP or UDP and the reader's wake-up) by how it
# came to run on the server's core, in the softirq its own send runs (unsteered, on loopback, the
# input of what it sent) or in the handler of an IPI (a packet steered to it); the steering IPIs
# it sent; "kernel", the samples under a system call or an interrupt; and the top functions by
# their own samples.
import subprocess, sys, collections
data = sys.argv[1]
out = subprocess.run(["perf", "script", "-i", data, "-F", "ip,sym"], capture_output=True, text=True).stdout
samples = []
cur = []
for line in out.splitlines():
    line = line.strip()
    if not line:
        if cur: samples.append(cur)
        cur = []
        continue
    parts = line.split(None, 1)
    cur.append(parts[1] if len(parts) > 1 else "?")
if cur: samples.append(cur)
n = len(samples)
c = collections.Counter()
for st in samples:  # st[0] is the leaf
    s = set(st)
    rcv = "process_backlog" in s  # a packet taken from the core's backlog through the protocols
    ipi_in = "sysvec_call_function_single" in s
    if "smp_call_function_single_async" in s: c["sending steering IPIs"] += 1
    if rcv and ipi_in: c["protocol input steered in (IPI)"] += 1
    elif rcv and "__dev_queue_xmit" in s: c["protocol input in its own send's softirq"] += 1
    elif rcv: c["protocol input, other"] += 1
    if ipi_in: c["in an IPI's handler (all)"] += 1
    if "entry_SYSCALL_64_after_hwframe" in s or ipi_in or "asm_sysvec_apic_timer_interrupt" in s or "asm_common_interrupt" in s:
        c["kernel"] += 1
    if "__libc_sendmsg" in s or "__x64_sys_sendmsg" in s: c["sendmsg"] += 1
    if "__x64_sys_recvfrom" in s or "__x64_sys_recvmsg" in s: c["recvfrom/recvmsg"] += 1
    if "Room::Relay" in " ".join(st): c["Room::Relay"] += 1
leaves = collections.Counter(st[0] for st in samples)
ipi_leaves = collections.Counter(st[0] for st in samples if "sysvec_call_function_single" in st)
print(f"{data}: {n} samples")
for k, v in sorted(c.items(), key=lambda kv: -kv[1]):
    print(f"  {k:40s} {100*v/n:5.1f} %")
print("  top functions (self):")
for k, v in leaves.most_common(12):
    print(f"    {k:50s} {100*v/n:5.1f} %")
print("  top functions (self) in an IPI's handler:")
for k, v in ipi_leaves.most_common(6):
    print(f"    {k:50s} {100*v/n:5.1f} %")
