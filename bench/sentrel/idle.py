"""Opens N keep-alive connections to a proxy, makes one request on each and reads its answer,
then holds them all idle while the proxy's RSS (its children counted) is read, and closes them.
Prints the RSS before and during, in KiB."""
import os
import resource
import socket
import sys
import time
from urllib.parse import urlsplit

host, port, n, pid, url = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, n + 64)), hard))


def family(p):
    out = [p]
    for task in os.listdir(f"/proc/{p}/task"):
        try:
            with open(f"/proc/{p}/task/{task}/children") as f:
                out += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return out


def rss_kib():
    total = 0
    for p in family(pid):
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def read_answer(s):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = s.recv(65536)
        if not piece:
            return
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        piece = s.recv(65536)
        if not piece:
            return
        body += piece


before = rss_kib()
request = f"GET {url} HTTP/1.1\r\nHost: {urlsplit(url).netloc}\r\n\r\n".encode()
socks = []
for _ in range(n):
    s = socket.create_connection((host, port))
    s.settimeout(30)
    socks.append(s)
for s in socks:
    s.sendall(request)
for s in socks:
    read_answer(s)
time.sleep(1.0)  # let the proxy settle every connection back to idle before reading its RSS
during = rss_kib()
for s in socks:
    s.close()
print(f"{before} {during}")
