-- Sends absolute-form requests (the form a browser sends to its proxy) for TARGET, and
-- prints one machine-readable line at the end: requests per second, p99 latency in
-- microseconds, socket errors, non-2xx answers, requests answered.
local target = os.getenv("TARGET")
local host = os.getenv("TARGET_HOST")
local direct = os.getenv("DIRECT") == "1"

request = function()
  if direct then
    return wrk.format("GET", target:match("^http://[^/]+(/.*)$"), { Host = host })
  end
  return wrk.format("GET", target, { Host = host })
end

done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %.1f %.0f %d %d %d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(99),
    e.connect + e.read + e.write + e.timeout, e.status, summary.requests))
end
