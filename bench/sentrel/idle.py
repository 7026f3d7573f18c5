"""Opens N idle connections to a proxy, holds them while its RSS is read, then closes them."""
import resource
import socket
import sys
import time

host, port, n, pid = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, n + 64)), hard))


def rss_kib():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


before = rss_kib()
socks = []
for _ in range(n):
    s = socket.create_connection((host, port))
    socks.append(s)
# A request line begun but not finished: the connection is open and idle mid-request.
for s in socks:
    s.sendall(b"GET http://127.0.0.1/ HTTP/1.1\r\n")
time.sleep(1.0)  # let the proxy accept and park every connection before reading its RSS
during = rss_kib()
for s in socks:
    s.close()
print(f"{before} {during}")
