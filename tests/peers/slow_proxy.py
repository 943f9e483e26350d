#!/usr/bin/python3
"""A TCP proxy on loopback that slows a server's replies, for the engine tests.

    slow_proxy.py --upstream-port N [--delay-ms D]

Listens on 127.0.0.1 and a free port, prints "READY <port>", and forwards each
connection to 127.0.0.1:N: what the client sends goes on at once, each piece the
server sends is held D milliseconds (20 when not given) before it goes on, in order.
A collection behind it lasts long enough for a mail program to poll during it.
Stops on SIGTERM or SIGINT, or when standard input closes.
"""

import argparse
import asyncio

from peer_loop import serve_until_stopped

PIECE = 65536


async def pump(reader, writer, delay):
    try:
        while True:
            data = await reader.read(PIECE)
            if not data:
                break
            if delay:
                await asyncio.sleep(delay)
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        try:
            writer.close()
        except (ConnectionError, OSError):
            pass


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream-port", type=int, required=True)
    parser.add_argument("--delay-ms", type=int, default=20)
    args = parser.parse_args()
    delay = args.delay_ms / 1000.0

    async def handle(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", args.upstream_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, 0), pump(server_reader, client_writer, delay))

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    await serve_until_stopped(server)


if __name__ == "__main__":
    asyncio.run(main())
