#!/usr/bin/python3
"""Hostile and hurried web visitors of the approval service, on 127.0.0.1 only.

    posts PORT FILE [--probe PATH] [--keepalive N] [--limit S]
        POSTs every line of FILE (a form body) to /r.asp, each on a connection of its
        own and all at once (with --keepalive N: over N keep-alive connections, one
        after the other on each). With --probe, once every POST is on its way, a GET of
        PATH goes out on a connection of its own and its time is measured.
    idle PORT COUNT [--hold S]
        Opens COUNT connections that send nothing and holds them for S seconds (or
        until standard input closes), printing "OPEN n" once they are open.

Prints one JSON object: how many answers of each status came ("0": none, the
connection ended first), the slowest answer and the 99th percentile in ms, answers
per second, and the probe's status and time.
Every wait is bounded; it stops by itself.
"""

import argparse
import asyncio
import json
import os
import resource
import sys
import time


def raise_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = 8192 if hard == resource.RLIM_INFINITY else min(8192, hard)
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))


async def read_answer(reader):
    """The status of one HTTP answer, read whole (Content-Length); 0 when it broke off."""
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    await reader.readexactly(length)
    return status


def post_bytes(body, keepalive):
    return (b"POST /r.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n" +
            (b"" if keepalive else b"Connection: close\r\n") + b"\r\n" + body)


async def one_post(port, body, limit):
    started = time.monotonic()
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), limit)
        writer.write(post_bytes(body, False))
        await writer.drain()
        status = await asyncio.wait_for(read_answer(reader), limit)
        writer.close()
    except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ValueError, IndexError):
        status = 0
    return status, (time.monotonic() - started) * 1000


async def keepalive_posts(port, bodies, limit):
    results = []
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), limit)
    except (OSError, asyncio.TimeoutError):
        return [(0, 0.0)] * len(bodies)
    for body in bodies:
        started = time.monotonic()
        try:
            writer.write(post_bytes(body, True))
            await writer.drain()
            status = await asyncio.wait_for(read_answer(reader), limit)
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ValueError, IndexError):
            results += [(0, 0.0)] * (len(bodies) - len(results))
            break
        results.append((status, (time.monotonic() - started) * 1000))
    writer.close()
    return results


async def probe(port, path, limit):
    started = time.monotonic()
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), limit)
        writer.write(b"GET " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        await writer.drain()
        status = await asyncio.wait_for(read_answer(reader), limit)
        writer.close()
    except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ValueError, IndexError):
        status = 0
    return status, (time.monotonic() - started) * 1000


async def posts(args):
    with open(args.file, "rb") as f:
        bodies = [line.rstrip(b"\r\n") for line in f if line.strip()]
    if args.keepalive:
        groups = [bodies[i::args.keepalive] for i in range(args.keepalive)]
        tasks = [asyncio.ensure_future(keepalive_posts(args.port, g, args.limit)) for g in groups]
    else:
        tasks = [asyncio.ensure_future(one_post(args.port, b, args.limit)) for b in bodies]
    started = time.monotonic()
    probed = None
    if args.probe:
        await asyncio.sleep(0.2)  # every POST has been handed to the loop and is on its way
        probed = await probe(args.port, args.probe, args.limit)
    done = await asyncio.gather(*tasks)
    results = [r for group in done for r in group] if args.keepalive else done
    counts = {}
    for status, _ in results:
        counts[str(status)] = counts.get(str(status), 0) + 1
    elapsed = time.monotonic() - started
    times = sorted(ms for _, ms in results)
    out = {"statuses": counts, "slowest_ms": round(times[-1] if times else 0),
           "p99_ms": round(times[int(0.99 * (len(times) - 1))] if times else 0, 1),
           "per_second": round(len(results) / elapsed) if elapsed > 0 else 0}
    if probed:
        out["probe_status"], out["probe_ms"] = probed[0], round(probed[1])
    print(json.dumps(out), flush=True)


async def idle(args):
    opened = []
    for _ in range(args.count):
        try:
            opened.append(await asyncio.wait_for(asyncio.open_connection("127.0.0.1", args.port), 2))
        except (OSError, asyncio.TimeoutError):
            pass
    # Those the server refused or closed at once have ended by now.
    await asyncio.sleep(0.5)
    alive = 0
    for reader, _ in opened:
        if not reader.at_eof():
            try:
                await asyncio.wait_for(reader.read(1), 0.001)
            except asyncio.TimeoutError:
                alive += 1
    print(json.dumps({"opened": len(opened), "open": alive}), flush=True)
    loop = asyncio.get_running_loop()
    stdin_closed = loop.run_in_executor(None, sys.stdin.read)
    await asyncio.wait([stdin_closed], timeout=args.hold)
    for _, writer in opened:
        writer.close()
    sys.stdout.flush()
    os._exit(0)


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="mode", required=True)
    a = sub.add_parser("posts")
    a.add_argument("port", type=int)
    a.add_argument("file")
    a.add_argument("--probe")
    a.add_argument("--keepalive", type=int, default=0)
    a.add_argument("--limit", type=float, default=10.0)
    b = sub.add_parser("idle")
    b.add_argument("port", type=int)
    b.add_argument("count", type=int)
    b.add_argument("--hold", type=float, default=30.0)
    args = p.parse_args()
    raise_descriptor_limit()
    asyncio.run(posts(args) if args.mode == "posts" else idle(args))


if __name__ == "__main__":
    main()
