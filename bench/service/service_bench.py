#!/usr/bin/python3
"""Benchmarks of the headless service: start-up, idle memory, the progress route under load,
a 1 GiB upload against nginx storing the same body, conversions (one at a time and a batch of 20)
against plain ffmpeg, the cost of following a download that prints 20,000 progress lines, how
fast an abort frees a conversion's turn, a playlist of links against the same commands run by
hand, and the memory that 1,000 tasks keep. Prints one line per figure."""
import concurrent.futures
import json
import resource
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVICE = os.path.join(ROOT, "build", "harvelo-service")
WORK = os.path.join(ROOT, "build", "bench-work")
FAKE_YTDLP = os.path.join(ROOT, "tests", "fixtures", "fake-yt-dlp")
BOUNDARY = "----harvelo-bench"
# The access token the benchmarked services are given, as the page would show it.
TOKEN = "bench-token-0123456789abcdef"
AUTHORIZATION = f"Authorization: Bearer {TOKEN}"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# An earlier build of the service, measured beside this one in the same run by the upload
# benchmark when given: HARVELO_BENCH_BEFORE=path/to/harvelo-service.
SERVICE_BEFORE = os.environ.get("HARVELO_BENCH_BEFORE") and os.path.abspath(
    os.environ["HARVELO_BENCH_BEFORE"])


class Service:
    """The headless service; each has a cache of tool checks, settings and a history of saved
    files of its own unless `env` names them. With `fake_ytdlp` its yt-dlp is the fake one of the
    tests, put among the tools the user installed through the program (found first)."""

    def __init__(self, tmpdir, env=None, binary=SERVICE, fake_ytdlp=False):
        data = tempfile.mkdtemp(dir=tmpdir)
        if fake_ytdlp:
            os.makedirs(os.path.join(data, "harvelo", "tools"))
            shutil.copy(FAKE_YTDLP, os.path.join(data, "harvelo", "tools", "yt-dlp"))
        env = {**os.environ, "TMPDIR": tmpdir, "HARVELO_TOKEN": TOKEN,
               "XDG_CACHE_HOME": tempfile.mkdtemp(dir=tmpdir),
               "XDG_CONFIG_HOME": tempfile.mkdtemp(dir=tmpdir),
               "XDG_DATA_HOME": data, **(env or {})}
        self.start = time.perf_counter()
        self.proc = subprocess.Popen([binary, "--port", "0"], stdout=subprocess.PIPE, env=env,
                                     cwd=tmpdir)
        line = self.proc.stdout.readline().decode()
        self.listening_after = time.perf_counter() - self.start
        self.port = int(line.rsplit(":", 1)[1])

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def rss_kib(self, field="VmRSS"):
        with open(f"/proc/{self.proc.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def cpu_seconds(self):
        """User and system time of the service so far, its children not counted."""
        return cpu_seconds(self.proc.pid)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def cpu_seconds(pid):
    """User and system time of a process so far, its children not counted."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def get_json(url):
    request = urllib.request.Request(url, headers={"Authorization": f"Bearer {TOKEN}"})
    with urllib.request.urlopen(request) as reply:
        return json.loads(reply.read())


def send_json(service, method, path, value):
    """Sends `value` as a JSON body; gives the JSON reply."""
    request = urllib.request.Request(
        service.url(path), data=json.dumps(value).encode(), method=method,
        headers={"Content-Type": "application/json", "Authorization": f"Bearer {TOKEN}"})
    with urllib.request.urlopen(request) as reply:
        return json.loads(reply.read())


def upload(service, body_path):
    """POSTs a prepared multipart body with curl; gives (seconds, reply)."""
    begin = time.perf_counter()
    reply = subprocess.run(
        ["curl", "-s", "-X", "POST", "-H", f"Content-Type: multipart/form-data; boundary={BOUNDARY}",
         "-H", "Expect:", "-H", AUTHORIZATION, "-T", body_path, service.url("/convert")],
        check=True, capture_output=True).stdout
    return time.perf_counter() - begin, json.loads(reply)


def wait_done(service, task_id):
    while True:
        task = get_json(service.url(f"/progress/{task_id}"))
        if task["status"] != "running":
            return task
        time.sleep(0.05)


def post_form(service, path, fields):
    """POSTs text fields as a multipart form; gives the JSON reply."""
    body = "".join(f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n"
                   f"{value}\r\n" for name, value in fields.items()) + f"--{BOUNDARY}--\r\n"
    request = urllib.request.Request(
        service.url(path), data=body.encode(), method="POST",
        headers={"Content-Type": f"multipart/form-data; boundary={BOUNDARY}",
                 "Authorization": f"Bearer {TOKEN}"})
    with urllib.request.urlopen(request) as reply:
        return json.loads(reply.read())


def multipart_file(path, payload_path, fmt):
    with open(path, "wb") as out:
        out.write(f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"format\"\r\n\r\n{fmt}\r\n"
                  f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"file\"; "
                  f"filename=\"in\"\r\n\r\n".encode())
        with open(payload_path, "rb") as payload:
            shutil.copyfileobj(payload, out, 1 << 20)
        out.write(f"\r\n--{BOUNDARY}--\r\n".encode())


def bench_startup(tmpdir):
    times = []
    for _ in range(20):
        service = Service(tmpdir)
        times.append(service.listening_after * 1000)
        service.stop()
    print(f"start-up to listening line: median {statistics.median(times):.1f} ms over 20 runs "
          f"(goal < 20 ms)")


def bench_idle_memory(tmpdir):
    service = Service(tmpdir)
    time.sleep(0.5)
    print(f"idle resident memory: {service.rss_kib() / 1024:.1f} MiB (goal < 10 MiB)")
    service.stop()


def config_with_settings(tmpdir):
    """A configuration folder whose settings name every key."""
    config = tempfile.mkdtemp(dir=tmpdir)
    os.makedirs(os.path.join(config, "harvelo"), mode=0o700)
    with open(os.path.join(config, "harvelo", "settings.json"), "w") as out:
        json.dump({"cookiesFromBrowser": "firefox", "cookiesFile": None,
                   "proxy": "socks5://127.0.0.1:1080", "rateLimit": 500000,
                   "ytdlpChannel": "nightly"}, out)
    return config


def bench_settings(tmpdir, runs=20):
    """Start-up and idle memory with a settings file against none, interleaved, and wrk on
    GET /settings."""
    config = config_with_settings(tmpdir)
    starts = {"without": [], "with": []}
    memory = {"without": [], "with": []}
    for _ in range(runs):
        for kind, env in (("without", None), ("with", {"XDG_CONFIG_HOME": config})):
            service = Service(tmpdir, env=env)
            starts[kind].append(service.listening_after * 1000)
            time.sleep(0.2)
            memory[kind].append(service.rss_kib() / 1024)
            service.stop()
    start_ratio = statistics.median(starts["with"]) / statistics.median(starts["without"])
    memory_ratio = statistics.median(memory["with"]) / statistics.median(memory["without"])
    print(f"start-up with a settings file: median {statistics.median(starts['with']):.1f} ms "
          f"against {statistics.median(starts['without']):.1f} ms without, ratio "
          f"{start_ratio:.3f}; idle memory {statistics.median(memory['with']):.1f} MiB against "
          f"{statistics.median(memory['without']):.1f} MiB, ratio {memory_ratio:.3f} "
          f"(goal: both within 10 %)")
    service = Service(tmpdir, env={"XDG_CONFIG_HOME": config})
    out = subprocess.run(["wrk", "-H", AUTHORIZATION, "-t2", "-c32", "-d10s", "--latency",
                          service.url("/settings")],
                         check=True, capture_output=True, text=True).stdout
    service.stop()
    assert "Non-2xx" not in out, out
    rps = next(line.split()[1] for line in out.splitlines() if line.startswith("Requests/sec"))
    p99 = next(line.split()[1] for line in out.splitlines() if line.strip().startswith("99%"))
    print(f"GET /settings, wrk 2 threads 32 connections 10 s: {rps} requests/s, p99 {p99} "
          f"(goal p99 < 5 ms)")


def bench_tasks(tmpdir, count=1000):
    """1,000 link tasks through the fake yt-dlp (links it does not know, which fail at once), then
    wrk on GET /tasks and the service's memory growth once they have all ended."""
    service = Service(tmpdir, fake_ytdlp=True)
    time.sleep(0.5)
    before = service.rss_kib()
    begin = time.perf_counter()
    for index in range(count):
        subprocess.run(["curl", "-s", "-o", "/dev/null", "-H", AUTHORIZATION,
                        "-F", f"url=https://youtu.be/gone{index:07d}", "-F", "format=mp3",
                        "-F", "bitrate=192", service.url("/youtube/convert")], check=True)
    while any(task["status"] == "running" for task in get_json(service.url("/tasks"))["tasks"]):
        time.sleep(0.2)
    print(f"{count} link tasks started and ended in {time.perf_counter() - begin:.1f} s; memory "
          f"growth {(service.rss_kib() - before) / 1024:.1f} MiB (goal < 16 MiB)")
    size = len(json.dumps(get_json(service.url("/tasks"))))
    # One connection is the page polling; 32 show how the answer's cost grows under load.
    for threads, connections in ((1, 1), (2, 32)):
        out = subprocess.run(["wrk", "-H", AUTHORIZATION, f"-t{threads}", f"-c{connections}",
                              "-d10s", "--latency", service.url("/tasks")], check=True,
                             capture_output=True, text=True).stdout
        assert "Non-2xx" not in out, out
        rps = next(line.split()[1] for line in out.splitlines()
                   if line.startswith("Requests/sec"))
        p99 = next(line.split()[1] for line in out.splitlines()
                   if line.strip().startswith("99%"))
        print(f"GET /tasks with {count} tasks ({size / 1024:.0f} KiB), wrk {threads} threads "
              f"{connections} connections 10 s: {rps} requests/s, p99 {p99} (goal p99 < 5 ms)")
    service.stop()


def finished_task_url(service):
    """The progress address of a task that converted a 2-second tone."""
    tone = os.path.join(WORK, "tone.wav")
    body = os.path.join(WORK, "tone.form")
    if not os.path.exists(body):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=2",
                        tone], check=True)
        multipart_file(body, tone, "mp3")
    _, reply = upload(service, body)
    wait_done(service, reply["taskId"])
    return service.url(f"/progress/{reply['taskId']}")


def bench_progress(tmpdir):
    """wrk on the progress of a finished task, so that no conversion competes for the cores."""
    service = Service(tmpdir)
    url = finished_task_url(service)
    out = subprocess.run(["wrk", "-H", AUTHORIZATION, "-t2", "-c32", "-d10s", "--latency", url],
                         check=True, capture_output=True, text=True).stdout
    rps = next(line.split()[1] for line in out.splitlines() if line.startswith("Requests/sec"))
    p99 = next(line.split()[1] for line in out.splitlines() if line.strip().startswith("99%"))
    print(f"GET /progress of a finished task, wrk 2 threads 32 connections 10 s: {rps} requests/s, "
          f"p99 {p99} (goal >= 30000/s, p99 < 5 ms)")
    service.stop()


def bench_tools(tmpdir):
    """How soon after start GET /tools has checked every tool (the probes run in the background,
    against the machine's own ffmpeg, yt-dlp and runtimes), on a first start and on a later one
    that finds them in its cache, and wrk on GET /tools."""
    shared_cache = {"XDG_CACHE_HOME": tempfile.mkdtemp(dir=tmpdir)}
    for title, env in (("first start", None), ("later start, cache filled", shared_cache)):
        times = []
        for _ in range(10):
            service = Service(tmpdir, env=env)
            while not get_json(service.url("/tools"))["checked"]:
                time.sleep(0.005)
            times.append((time.perf_counter() - service.start) * 1000)
            service.stop()
        print(f"start to every tool checked, {title}: median {statistics.median(times):.0f} ms "
              "over 10 runs")
    service = Service(tmpdir)
    while not get_json(service.url("/tools"))["checked"]:
        time.sleep(0.005)
    print(f"GET /tools, wrk 2 threads 32 connections 10 s: "
          f"{wrk_progress(service.url('/tools')):.0f} requests/s")
    service.stop()


def wrk_progress(url):
    """wrk on `url` for 10 s with 2 threads and 32 connections; gives requests per second."""
    out = subprocess.run(["wrk", "-H", AUTHORIZATION, "-t2", "-c32", "-d10s", url], check=True,
                         capture_output=True, text=True).stdout
    return float(next(line.split()[1] for line in out.splitlines()
                      if line.startswith("Requests/sec")))


def bench_hostile(tmpdir):
    """wrk on the progress of a finished task alone, then again with 1,000 idle connections and
    one client trickling a body open (the service keeps at most 512 of them)."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    service = Service(tmpdir)
    url = finished_task_url(service)
    alone = wrk_progress(url)
    idle = [socket.create_connection(("127.0.0.1", service.port)) for _ in range(1000)]
    slow = socket.create_connection(("127.0.0.1", service.port))
    slow.sendall(f"POST /youtube/convert HTTP/1.1\r\nHost: 127.0.0.1:{service.port}\r\n"
                 f"{AUTHORIZATION}\r\nContent-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
                 "Content-Length: 100000\r\n\r\n".encode())
    crowded = wrk_progress(url)
    for connection in idle + [slow]:
        connection.close()
    service.stop()
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    print(f"GET /progress with 1,000 idle connections and a slow body open: {crowded:.0f} "
          f"requests/s against {alone:.0f} without them, ratio {crowded / alone:.2f} "
          f"(goal >= 0.9)")


class Nginx:
    """One nginx process storing PUT bodies, its body buffer as large as the service's reads."""

    def __init__(self, tmpdir):
        self.port = free_port()
        root = os.path.join(tmpdir, "nginx")
        self.stored = os.path.join(root, "store", "upload")
        os.makedirs(os.path.join(root, "store"), exist_ok=True)
        conf = os.path.join(root, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""daemon off; master_process off; pid {root}/nginx.pid; error_log {root}/error.log;
events {{}}
http {{ access_log off; client_body_temp_path {root}/body; client_body_buffer_size 256k;
  server {{ listen 127.0.0.1:{self.port}; client_max_body_size 0;
    location / {{ root {root}/store; dav_methods PUT; }} }} }}
""")
        self.proc = subprocess.Popen(["nginx", "-c", conf, "-p", root], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port)).close()
                break
            except OSError:
                time.sleep(0.05)

    def store(self, body_path):
        """Times storing the body with PUT; gives (seconds, nginx's CPU seconds). The file stored
        before is removed first: replacing it would make nginx free its blocks in the time."""
        if os.path.exists(self.stored):
            os.remove(self.stored)
        cpu = cpu_seconds(self.proc.pid)
        begin = time.perf_counter()
        subprocess.run(["curl", "-s", "-o", "/dev/null", "-H", "Expect:", "-T", body_path,
                        f"http://127.0.0.1:{self.port}/upload"], check=True)
        return time.perf_counter() - begin, cpu_seconds(self.proc.pid) - cpu

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def upload_once(tmpdir, body, binary):
    """One upload to a fresh service, once it has checked its tools (the checks' own memory is
    no part of the upload's); gives (seconds, its CPU seconds, resident memory growth in MiB)."""
    service = Service(tmpdir, binary=binary)
    while not get_json(service.url("/tools"))["checked"]:
        time.sleep(0.005)
    before = service.rss_kib("VmHWM")
    cpu = service.cpu_seconds()
    seconds, _ = upload(service, body)
    cpu = service.cpu_seconds() - cpu
    growth = (service.rss_kib("VmHWM") - before) / 1024
    service.stop()
    return seconds, cpu, growth


def bench_upload(tmpdir, runs=5):
    """The upload to fresh services and nginx storing the same body, taking turns, `runs` times
    each (the order alternating), so that the machine's other work weighs on both alike. The CPU
    time each spends on the body is printed too: on a busy machine it compares better than the
    rates, which then depend on how the scheduler shares the cores."""
    payload = os.path.join(WORK, "1gib.bin")
    body = os.path.join(WORK, "1gib.form")
    if not os.path.exists(body):
        subprocess.run(["head", "-c", str(1 << 30), "/dev/urandom"], check=True,
                       stdout=open(payload, "wb"))
        multipart_file(body, payload, "mp3")
        os.remove(payload)
    size = os.path.getsize(body) / (1 << 20)
    services = {"service": SERVICE}
    if SERVICE_BEFORE:
        services["before"] = SERVICE_BEFORE
    rates = {name: [] for name in [*services, "nginx"]}
    cpu = {name: [] for name in rates}
    growth = {name: 0.0 for name in services}
    nginx = Nginx(tmpdir)
    for run in range(runs):
        names = [*services, "nginx"]
        for name in names if run % 2 == 0 else reversed(names):
            if name == "nginx":
                seconds, spent = nginx.store(body)
            else:
                seconds, spent, grown = upload_once(tmpdir, body, services[name])
                growth[name] = max(growth[name], grown)
            rates[name].append(size / seconds)
            cpu[name].append(spent)
    nginx.stop()
    median = {name: statistics.median(values) for name, values in rates.items()}
    cpu = {name: statistics.median(values) for name, values in cpu.items()}
    for name in services:
        print(f"1 GiB upload to POST /convert ({name}): median {median[name]:.0f} MiB/s over "
              f"{runs} runs ({', '.join(f'{r:.0f}' for r in rates[name])}); nginx storing it "
              f"(256 KiB body buffer, same runs): median {median['nginx']:.0f} MiB/s "
              f"({', '.join(f'{r:.0f}' for r in rates['nginx'])}); ratio "
              f"{median[name] / median['nginx']:.2f} (goal >= 1.0); resident memory growth at "
              f"most {growth[name]:.1f} MiB (goal < 1 MiB); CPU time, median: {cpu[name]:.2f} s, "
              f"nginx {cpu['nginx']:.2f} s")


def media_file(name, *source):
    """A file of the bench's work folder, made once by ffmpeg from lavfi sources."""
    path = os.path.join(WORK, name)
    if not os.path.exists(path):
        container = {"wav": "wav", "mp4": "mp4"}[name.rsplit(".", 1)[1]]
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *source, "-f", container,
                        path + ".part"], check=True)
        os.rename(path + ".part", path)
    return path


def video_720p(name, minutes, video_bitrate):
    """`minutes` of 720p test picture under moving noise (so that MPEG-4 Part 2 cannot shrink it
    below `video_bitrate`) with a stereo tone."""
    seconds = str(minutes * 60)
    return media_file(name, "-f", "lavfi", "-i", f"testsrc=size=1280x720:rate=30:duration={seconds}",
                      "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}", "-ac", "2",
                      "-vf", "noise=alls=30:allf=t", "-c:v", "mpeg4", "-b:v", video_bitrate,
                      "-maxrate", video_bitrate, "-bufsize", video_bitrate, "-c:a", "aac",
                      "-b:a", "128k")


def plain_ffmpeg_args(source, fmt, output):
    """The service's own conversion arguments, less its progress and description on the pipes:
    the bench's M4A sources hold AAC, which the service copies."""
    codec = {"mp3": ["-c:a", "libmp3lame", "-b:a", "192k"], "m4a": ["-c:a", "copy"]}[fmt]
    return ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", source,
            "-map", "0:a:0", "-vn", *codec, output]


def through_service(service, source, fmt, by_path):
    """Seconds from the request (an upload of `source`, or its path) to the task done."""
    begin = time.perf_counter()
    if by_path:
        reply = post_form(service, "/convert", {"path": source, "format": fmt})
    else:
        body = os.path.join(WORK, os.path.basename(source) + f".{fmt}.form")
        if not os.path.exists(body):
            multipart_file(body, source, fmt)
        begin = time.perf_counter()
        _, reply = upload(service, body)
    task = wait_done(service, reply["taskId"])
    assert task["status"] == "done", task
    return time.perf_counter() - begin


def plain(source, fmt, tmpdir):
    begin = time.perf_counter()
    subprocess.run(plain_ffmpeg_args(source, fmt, os.path.join(tmpdir, "plain." + fmt)),
                   check=True)
    return time.perf_counter() - begin


def bench_conversion(tmpdir, long_wav):
    """Each conversion through the service against the same ffmpeg command run by hand, in
    interleaved pairs (3 each, medians): uploaded as a browser sends it, and named by its path as
    the window sends it. The body of an upload is prepared before its timing starts."""
    video = video_720p("ten-minutes-720p.mp4", 10, "2M")
    big = video_720p("two-gigabytes-720p.mp4", 10, "26M")
    cases = [("10-minute WAV to MP3 192k", long_wav, "mp3", False),
             ("10-minute 720p MP4 to MP3 192k", video, "mp3", False),
             ("10-minute 720p MP4 to M4A (its AAC copied)", video, "m4a", False),
             ("10-minute WAV to MP3 192k, by path", long_wav, "mp3", True),
             (f"{os.path.getsize(big) / 1e9:.1f} GB 720p MP4 to MP3 192k, by path", big, "mp3",
              True)]
    service = Service(tmpdir)
    for label, source, fmt, by_path in cases:
        ours, theirs = [], []
        for _ in range(3):
            ours.append(through_service(service, source, fmt, by_path))
            theirs.append(plain(source, fmt, tmpdir))
        ratio = statistics.median(ours) / statistics.median(theirs)
        print(f"{label}: service {statistics.median(ours):.2f} s (request to done), plain ffmpeg "
              f"{statistics.median(theirs):.2f} s, ratio {ratio:.3f} (goal <= 1.03)")
    service.stop()


def bench_batch(tmpdir):
    """20 one-minute WAVs sent at once to MP3, to the last one done, against the same 20 commands
    run two at a time by xargs -P 2; interleaved pairs, 3 each, medians."""
    sources = [media_file(f"minute-{index:02}.wav", "-f", "lavfi", "-i",
                          f"sine=frequency={220 + 20 * index}:duration=60", "-ac", "2")
               for index in range(20)]
    bodies = []
    for source in sources:
        body = source + ".mp3.form"
        if not os.path.exists(body):
            multipart_file(body, source, "mp3")
        bodies.append(body)
    commands = os.path.join(tmpdir, "batch-commands")
    with open(commands, "w") as out:
        for index, source in enumerate(sources):
            out.write(" ".join(plain_ffmpeg_args(source, "mp3",
                                                 os.path.join(tmpdir, f"b{index}.mp3"))) + "\n")
    service = Service(tmpdir)
    ours, theirs = [], []
    for _ in range(3):
        begin = time.perf_counter()
        uploads = [subprocess.Popen(
            ["curl", "-s", "-X", "POST", "-H",
             f"Content-Type: multipart/form-data; boundary={BOUNDARY}", "-H", "Expect:", "-H",
             AUTHORIZATION, "-T", body, service.url("/convert")], stdout=subprocess.PIPE)
            for body in bodies]
        ids = [json.loads(upload.communicate()[0])["taskId"] for upload in uploads]
        for task_id in ids:
            assert wait_done(service, task_id)["status"] == "done"
        ours.append(time.perf_counter() - begin)
        begin = time.perf_counter()
        subprocess.run(["xargs", "-P", "2", "-L", "1", "sh", "-c", 'exec "$0" "$@"'],
                       stdin=open(commands), check=True)
        theirs.append(time.perf_counter() - begin)
    service.stop()
    ratio = statistics.median(ours) / statistics.median(theirs)
    print(f"20 one-minute WAVs at once to MP3 192k: service {statistics.median(ours):.2f} s, "
          f"xargs -P 2 {statistics.median(theirs):.2f} s, ratio {ratio:.3f} (goal <= 1.10)")


def bench_following(tmpdir):
    """A video download whose yt-dlp (the fake one of the tests) prints 2,000 progress lines a
    second for 10 s: the service's own CPU time over the download while the task is polled as
    the page polls it, then, on a second download, wrk on the task's progress route throughout."""
    service = Service(tmpdir, env={"FAKE_YTDLP_LINES": "2000x10"}, fake_ytdlp=True)
    form = {"url": "https://youtu.be/manyLines00", "format_id": "best"}

    before = service.cpu_seconds()
    begin = time.perf_counter()
    task_id = post_form(service, "/youtube/download-video", form)["taskId"]
    while (task := get_json(service.url(f"/progress/{task_id}")))["status"] == "running":
        time.sleep(0.3)  # the page's polling interval
    seconds = time.perf_counter() - begin
    cpu = service.cpu_seconds() - before
    assert task["status"] == "done", task
    print(f"following a download of 20,000 progress lines (2,000/s for 10 s), polled every "
          f"300 ms: service CPU {cpu:.2f} s over {seconds:.1f} s (goal < 0.3 s)")

    task_id = post_form(service, "/youtube/download-video", form)["taskId"]
    out = subprocess.run(["wrk", "-H", AUTHORIZATION, "-t2", "-c32", "-d10s", "--latency",
                          service.url(f"/progress/{task_id}")],
                         check=True, capture_output=True, text=True).stdout
    task = wait_done(service, task_id)
    service.stop()
    assert task["status"] == "done", task
    assert "Non-2xx" not in out, out
    rps = next(line.split()[1] for line in out.splitlines() if line.startswith("Requests/sec"))
    p99 = next(line.split()[1] for line in out.splitlines() if line.strip().startswith("99%"))
    print(f"GET /progress of that download while it runs, wrk 2 threads 32 connections 10 s: "
          f"{rps} requests/s, p99 {p99} (goal p99 < 5 ms)")


def conversions_of(service):
    """The pids of the service's running ffmpeg conversions (those that report -progress)."""
    found = set()
    for child in subprocess.run(["pgrep", "-P", str(service.proc.pid)], capture_output=True,
                                text=True).stdout.split():
        try:
            with open(f"/proc/{child}/cmdline", "rb") as cmdline:
                args = cmdline.read().split(b"\0")
        except OSError:
            continue
        if args[0].endswith(b"ffmpeg") and b"-progress" in args:
            found.add(int(child))
    return found


def wait_for(check, limit=60):
    deadline = time.perf_counter() + limit
    while not (found := check()):
        if time.perf_counter() > deadline:
            raise TimeoutError(f"{check.__name__} still false after {limit} s")
        time.sleep(0.001)
    return found


def bench_abort(tmpdir):
    """Every turn taken by a conversion of 3 hours of quiet and one more waiting: from the abort
    of a converting task until its ffmpeg is gone and the waiting one's ffmpeg runs."""
    quiet = os.path.join(WORK, "quiet.flac")
    body = os.path.join(WORK, "quiet.form")
    if not os.path.exists(body):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "anullsrc=r=8000:cl=mono:d=10800", quiet], check=True)
        multipart_file(body, quiet, "mp3")
    turns = os.cpu_count()
    service = Service(tmpdir)
    gone, times = [], []
    for _ in range(20):
        running = [upload(service, body)[1]["taskId"] for _ in range(turns)]

        def all_turns_taken():
            found = conversions_of(service)
            return found if len(found) == turns else None
        before = wait_for(all_turns_taken)
        waiting = upload(service, body)[1]["taskId"]
        begin = time.perf_counter()
        post_form(service, f"/abort/{running[0]}", {})

        def killed():
            return len(conversions_of(service) & before) == turns - 1
        wait_for(killed)
        gone.append((time.perf_counter() - begin) * 1000)

        def handed_over():
            now = conversions_of(service)
            return len(now & before) == turns - 1 and len(now - before) == 1
        wait_for(handed_over)
        times.append((time.perf_counter() - begin) * 1000)
        for task_id in running + [waiting]:
            post_form(service, f"/abort/{task_id}", {})
        for task_id in running + [waiting]:
            assert wait_done(service, task_id)["status"] == "cancelled"
    service.stop()
    print(f"abort of a conversion to its ffmpeg gone: median {statistics.median(gone):.1f} ms, "
          f"max {max(gone):.1f} ms over 20 runs")
    print(f"abort of a conversion to its ffmpeg gone and the next waiting conversion running: "
          f"median {statistics.median(times):.1f} ms, max {max(times):.1f} ms over 20 runs "
          f"(goal < 300 ms)")


# The fake yt-dlp's playlist of `count` songs, and the length of each song in the playlist
# benchmark: long enough that a conversion is work of its own, as a song's is.
def fake_playlist(count):
    return f"https://www.youtube.com/playlist?list=PLfake{count}"


PLAYLIST_SONG_SECONDS = 30
PROGRESS_TEMPLATE = ("download:PG:%(progress.downloaded_bytes)s|%(progress.total_bytes)s|"
                     "%(progress._speed_str)s|%(progress.eta)s")
METADATA_TEMPLATE = ("%(.{title,artist,album,channel,uploader,release_date,upload_date,acodec,abr,"
                     "id,duration})j")


def service_ffmpeg():
    """The ffmpeg the service finds first when none is beside it."""
    return next(path for path in ("/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg")
                if os.path.isfile(path))


def fake_ytdlp_env(song_seconds, log):
    env = {"FAKE_YTDLP_LOG": log}
    if song_seconds:
        env["FAKE_YTDLP_SONG_SECONDS"] = str(song_seconds)
    return env


def link_service(tmpdir, song_seconds=None, log=os.devnull):
    """A service whose yt-dlp is the fake (its songs `song_seconds` long when given), saving into
    a fresh folder; gives the service and that folder."""
    service = Service(tmpdir, env=fake_ytdlp_env(song_seconds, log), fake_ytdlp=True)
    save_folder = tempfile.mkdtemp(dir=tmpdir)
    send_json(service, "PUT", "/settings", {"saveFolder": save_folder})
    return service, save_folder


def start_playlist(service, count):
    """Lists the fake playlist of `count` songs and starts each song's conversion to MP3 192k, as
    the page does; gives the tasks' ids."""
    link = urllib.parse.quote(fake_playlist(count), safe="")
    entries = get_json(service.url(f"/playlist?url={link}"))["entries"]
    assert len(entries) == count, entries
    return [post_form(service, "/youtube/convert",
                      {"url": entry["url"], "format": "mp3", "bitrate": "192"})["taskId"]
            for entry in entries]


def follow_and_save(service, task_ids):
    """Reads GET /tasks every 300 ms, as the page polls it, and saves each task into the save
    folder as soon as it is seen done."""
    waiting = set(task_ids)
    while True:
        for task in get_json(service.url("/tasks"))["tasks"]:
            if task["id"] in waiting and task["status"] != "running":
                assert task["status"] == "done", task
                saved = send_json(service, "POST", "/save",
                                  {"downloadId": task["downloadId"], "toFolder": True})
                assert saved["saved"], saved
                waiting.remove(task["id"])
        if not waiting:
            return
        time.sleep(0.3)


def playlist_through_service(tmpdir, count, log):
    """Seconds from the playlist's listing to the last song saved, on a fresh service."""
    service, save_folder = link_service(tmpdir, PLAYLIST_SONG_SECONDS, log)
    begin = time.perf_counter()
    follow_and_save(service, start_playlist(service, count))
    seconds = time.perf_counter() - begin
    service.stop()
    assert len(os.listdir(save_folder)) == count
    return seconds


def audio_download_args(ffmpeg, work, link):
    """The service's yt-dlp command for a link's audio to MP3, less the JavaScript runtime it
    names before the link (which the fake leaves out of its log)."""
    return ["-f", "bestaudio/best", "-x", "--ffmpeg-location", os.path.dirname(ffmpeg),
            "--write-thumbnail", "-o", "thumbnail:cover.%(ext)s", "-P", work,
            "--print-to-file", METADATA_TEMPLATE, "metadata.json", "--no-playlist",
            "--no-warnings", "--no-color", "--socket-timeout", "30", "--newline",
            "--progress-template", PROGRESS_TEMPLATE, "-o", "input.%(ext)s", link]


def link_conversion_args(ffmpeg, work):
    """The service's conversion of a link's download to MP3 192k, with its tags and its cover."""
    def file(name):
        return "file:" + os.path.join(work, name)
    return [ffmpeg, "-hide_banner", "-loglevel", "info", "-nostdin", "-y", "-i", file("input.m4a"),
            "-f", "ffmetadata", "-i", file("tags.txt"), "-i", file("cover.jpg"), "-map", "0:a:0",
            "-map", "2:v:0", "-c:v", "mjpeg", "-filter:v", "crop='min(iw,ih)':'min(iw,ih)'",
            "-frames:v", "1", "-disposition:v:0", "attached_pic", "-metadata:s:v:0",
            "comment=Cover (front)", "-map_metadata:g", "0:g", "-map_metadata:g", "0:s:a:0",
            "-map_metadata:g", "1", "-metadata:g", "handler_name=", "-metadata:g", "vendor_id=",
            "-metadata:g", "language=", "-progress", "pipe:1", "-nostats", "-c:a", "libmp3lame",
            "-b:a", "192k", "-id3v2_version", "3", os.path.join(work, "converted.mp3")]


def write_tags(work, link):
    """The tags file the service writes from yt-dlp's metadata line: title, artist (else the
    channel) and the link as the comment."""
    with open(os.path.join(work, "metadata.json")) as line:
        metadata = json.loads(line.readline())
    artist = metadata.get("artist") or metadata.get("channel") or metadata.get("uploader")
    fields = {"title": metadata["title"], "artist": artist, "comment": link}

    def escaped(text):
        return "".join("\\" + c if c in "=;#\\\n" else c for c in text)
    with open(os.path.join(work, "tags.txt"), "w") as out:
        out.write(";FFMETADATA1\n" + "".join(f"{key}={escaped(value)}\n"
                                             for key, value in fields.items() if value))
    return metadata["title"]


def playlist_by_hand(tmpdir, count, log):
    """The same work as the service's, run from here: the playlist's listing, then the same fake
    yt-dlp and ffmpeg commands, three downloads at once and one conversion per core, each song
    moved into a folder as soon as it is converted. Gives the seconds it took."""
    cwd = tempfile.mkdtemp(dir=tmpdir)
    ytdlp = os.path.join(cwd, "yt-dlp")
    shutil.copy(FAKE_YTDLP, ytdlp)
    env = {**os.environ, **fake_ytdlp_env(PLAYLIST_SONG_SECONDS, log)}
    ffmpeg = service_ffmpeg()
    save_folder = tempfile.mkdtemp(dir=tmpdir)
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}

    def download(index, link):
        work = os.path.join(cwd, f"song-{index}")
        os.mkdir(work)
        subprocess.run([ytdlp, *audio_download_args(ffmpeg, work, link)], env=env, **quiet)
        return work, link

    def convert(work, link):
        title = write_tags(work, link)
        subprocess.run(link_conversion_args(ffmpeg, work), **quiet)
        os.rename(os.path.join(work, "converted.mp3"), os.path.join(save_folder, title + ".mp3"))

    begin = time.perf_counter()
    listing = subprocess.run([ytdlp, "-J", "--flat-playlist", "--yes-playlist", "--no-warnings",
                              "--no-color", fake_playlist(count)], env=env, check=True,
                             capture_output=True).stdout
    links = [entry["url"] for entry in json.loads(listing)["entries"]]
    with concurrent.futures.ThreadPoolExecutor(3) as downloads, \
            concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as conversions:
        fetched = [downloads.submit(download, index, link) for index, link in enumerate(links)]
        converted = [conversions.submit(convert, *done.result())
                     for done in concurrent.futures.as_completed(fetched)]
        for done in converted:
            done.result()
    seconds = time.perf_counter() - begin
    assert len(os.listdir(save_folder)) == count
    return seconds


def logged_commands(log):
    """The yt-dlp commands of a fake's log, sorted, each work folder (after -P) left out."""
    with open(log) as lines:
        commands = [json.loads(line) for line in lines]
    for command in commands:
        if "-P" in command:
            command[command.index("-P") + 1] = "<work folder>"
    return sorted(commands)


def bench_playlist(tmpdir, count=50, runs=3):
    """A playlist of 50 thirty-second songs to MP3 192k through the service (listed, started,
    followed and saved into the save folder as the page does) against the same commands run by
    hand with the same parallelism; interleaved pairs, the order alternating, medians."""
    ours, theirs = [], []
    for run in range(runs):
        logs = {side: os.path.join(tmpdir, f"ytdlp-{side}-{run}.log")
                for side in ("ours", "theirs")}
        for side in ("ours", "theirs") if run % 2 == 0 else ("theirs", "ours"):
            if side == "ours":
                ours.append(playlist_through_service(tmpdir, count, logs[side]))
            else:
                theirs.append(playlist_by_hand(tmpdir, count, logs[side]))
        assert logged_commands(logs["ours"]) == logged_commands(logs["theirs"])
    ratio = statistics.median(ours) / statistics.median(theirs)
    print(f"playlist of {count} {PLAYLIST_SONG_SECONDS}-second songs to MP3 192k, listing to last "
          f"save: service {statistics.median(ours):.2f} s "
          f"({', '.join(f'{s:.2f}' for s in ours)}), by hand {statistics.median(theirs):.2f} s "
          f"({', '.join(f'{s:.2f}' for s in theirs)}), ratio {ratio:.3f} (goal <= 1.10)")


def bench_finished(tmpdir, count=1000):
    """1,000 link items (the fake's 2-second songs) finished and saved into the save folder as
    the page does: the service's resident memory then against its idle figure."""
    service, save_folder = link_service(tmpdir)
    time.sleep(0.5)
    idle = service.rss_kib()
    begin = time.perf_counter()
    follow_and_save(service, start_playlist(service, count))
    seconds = time.perf_counter() - begin
    after, peak = service.rss_kib(), service.rss_kib("VmHWM")
    service.stop()
    assert len(os.listdir(save_folder)) == count
    print(f"{count} link items finished and saved in {seconds:.0f} s: resident memory "
          f"{after / 1024:.1f} MiB against {idle / 1024:.1f} MiB idle, growth "
          f"{(after - idle) / 1024:.1f} MiB (goal < 16 MiB), peak {peak / 1024:.1f} MiB")


def main():
    os.makedirs(WORK, exist_ok=True)
    long_wav = os.path.join(WORK, "ten-minutes.wav")
    if not os.path.exists(long_wav):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=600", "-ac", "2", long_wav], check=True)
    with tempfile.TemporaryDirectory() as tmpdir:
        wanted = sys.argv[1:] or ["startup", "memory", "progress", "hostile", "upload",
                                  "conversion", "batch", "following", "tools", "abort",
                                  "settings", "tasks", "playlist", "finished"]
        if "startup" in wanted:
            bench_startup(tmpdir)
        if "memory" in wanted:
            bench_idle_memory(tmpdir)
        if "progress" in wanted:
            bench_progress(tmpdir)
        if "hostile" in wanted:
            bench_hostile(tmpdir)
        if "upload" in wanted:
            bench_upload(tmpdir)
        if "conversion" in wanted:
            bench_conversion(tmpdir, long_wav)
        if "batch" in wanted:
            bench_batch(tmpdir)
        if "following" in wanted:
            bench_following(tmpdir)
        if "tools" in wanted:
            bench_tools(tmpdir)
        if "abort" in wanted:
            bench_abort(tmpdir)
        if "settings" in wanted:
            bench_settings(tmpdir)
        if "tasks" in wanted:
            bench_tasks(tmpdir)
        if "playlist" in wanted:
            bench_playlist(tmpdir)
        if "finished" in wanted:
            bench_finished(tmpdir)


if __name__ == "__main__":
    main()
