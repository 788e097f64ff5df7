#!/usr/bin/env python3
"""The web view in a real browser: headless Chromium (driven by Selenium and
chromedriver) against `fusionsplicer serve` on a PostgreSQL server this test
starts. A customer's login, made by the README's own lines, signs in, opens
a closure, sees a placement made meanwhile on the command line appear
without reloading the page, and accepts the closure; the server sends a
Content-Security-Policy without inline script, and a closure named
<script>alert(1)</script> shows as text.

Usage: test_webview.py --fusionsplicer PATH --readme PATH [--screenshot PNG]
Exit status 77 (skipped) when Chromium, chromedriver or Selenium is missing.
"""
import argparse
import http.client
import os
import re
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

SKIP = 77
PG_BIN = "/usr/lib/postgresql/15/bin/"
JOB = "J-Web"
CLOSURE = "C1"
HOSTILE = "<script>alert(1)</script>"
# The README's login lines carry '...' for a password; the test gives each
# a real one, as whoever runs them would.
PASSWORD = "Fibre-2026-web"


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


def browser_or_skip():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        skip("the browser test needs Debian's chromium and chromium-driver "
             "(scripts/install-deps.sh installs them)")
    try:
        import selenium  # noqa: F401
    except ImportError:
        skip(f"the browser test needs Selenium for {sys.executable} (Debian's python3-selenium)")
    return chromium, driver


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError(f"{what}: not within {seconds} s")


def readme_sql_blocks(readme, section):
    """The ```sql blocks of the README's section "## SECTION", in order."""
    text = open(readme, encoding="utf-8").read()
    start = text.index(f"\n## {section}\n")
    end = text.find("\n## ", start + 4)
    body = text[start:end if end >= 0 else len(text)]
    blocks, at = [], body.find("```sql\n")
    while at >= 0:
        close = body.index("```\n", at + 7)
        blocks.append(body[at + 7:close])
        at = body.find("```sql\n", close)
    return blocks


class PgServer:
    """initdb and postgres in a temporary folder: the socket trusts the
    test, TCP on 127.0.0.1 wants a password (scram-sha-256), as the web view's
    sign-in needs. Under root (CI) the server runs as nobody."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="webview-pg-")
        self.port = free_port()
        self.as_user = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.dir, nobody.pw_uid, nobody.pw_gid)
            self.as_user = [f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]
        self.run(PG_BIN + "initdb", "-D", self.dir + "/data", "-U", "postgres", "-A", "trust", "-E", "UTF8",
                 "--locale=C", "--no-sync", "--no-instructions")
        self.write("data/pg_hba.conf", "local all all trust\nhost all all 127.0.0.1/32 scram-sha-256\n")
        self.write("data/postgresql.auto.conf",
                   f"listen_addresses = '127.0.0.1'\nunix_socket_directories = '{self.dir}'\n"
                   "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\nshared_buffers = 32MB\n")
        self.log = open(self.dir + "/server.log", "ab")
        self.process = subprocess.Popen(self.setpriv(PG_BIN + "postgres", "-D", self.dir + "/data",
                                                     "-p", str(self.port)),
                                        stdout=self.log, stderr=self.log, cwd=self.dir)
        wait_for("PostgreSQL ready", lambda: subprocess.run(
            [PG_BIN + "pg_isready", "-q", "-h", self.dir, "-p", str(self.port)]).returncode == 0, 30)

    def setpriv(self, *command):
        # The server dies with the test, so a killed test leaves none behind.
        return ["setpriv", "--pdeathsig", "KILL", *self.as_user, *command]

    def run(self, *command):
        subprocess.run(self.setpriv(*command), check=True, cwd=self.dir, capture_output=True)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        if self.as_user:
            os.chown(path, pwd.getpwnam("nobody").pw_uid, pwd.getpwnam("nobody").pw_gid)

    def psql(self, user, database, script):
        """Runs `script` as `user`, stopping at the first error, as a person
        pasting it would; returns psql's output."""
        done = subprocess.run([PG_BIN + "psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", self.dir,
                               "-p", str(self.port), "-U", user, "-d", database],
                              input=script, capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError(f"psql as {user} failed: {done.stderr}\n--- script:\n{script}")
        return done.stdout.strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)  # "fast" shutdown
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def record_bytes(name, date_time, loss):
    return (f"Name={name}\r\nDateTime={date_time}\r\nEND\r\nFiberType=SM\r\nEstimationLoss={loss}\r\n"
            "LeftFiberCleaveAngle=0.5\r\nRightFiberCleaveAngle=0.6\r\nCleaveAngleThreshold=1.0\r\n"
            "LossThreshold=0.10\r\nArc1Strength=100\r\nEND\r\n").encode()


class Fixture:
    """A job of one closure (and one with a hostile name) on the server, the
    roles of the README, and `fusionsplicer serve` on it."""

    def __init__(self, fusionsplicer, readme):
        self.fusionsplicer = fusionsplicer
        self.readme = readme
        self.home = tempfile.mkdtemp(prefix="webview-home-")
        self.pg = PgServer()
        self.server = None
        self.serve_log = None

    def env(self, user):
        """The program's settings and password file, as `user`, in the
        temporary home: the archive on the test's server by TCP with a
        password."""
        config = os.path.join(self.home, user, "config")
        os.makedirs(os.path.join(config, "FusionSplicer"), exist_ok=True)
        with open(os.path.join(config, "FusionSplicer", "Standard.ini"), "w") as f:
            f.write(f"[Archive]\nEnabled=1\nBackend=postgresql\nHost=127.0.0.1\nPort={self.pg.port}\n"
                    f"Database=splices\nUser={user}\nSslMode=disable\n")
        pgpass = os.path.join(self.home, user, "pgpass")
        with open(pgpass, "w") as f:
            f.write(f"127.0.0.1:{self.pg.port}:*:{user}:{PASSWORD}\n")
        os.chmod(pgpass, 0o600)
        env = dict(os.environ, HOME=os.path.join(self.home, user), XDG_CONFIG_HOME=config,
                   XDG_DATA_HOME=os.path.join(self.home, user, "data"), PGPASSFILE=pgpass,
                   QT_QPA_PLATFORM="offscreen")
        env.pop("PGHOST", None)
        return env

    def cli(self, user, *arguments):
        done = subprocess.run([self.fusionsplicer, *arguments], env=self.env(user), capture_output=True,
                              text=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError(f"fusionsplicer {' '.join(arguments)} as {user} failed "
                                 f"({done.returncode}): {done.stdout}{done.stderr}")
        return done.stdout

    def sql(self, section):
        """The README section's sql blocks, with a real password for '...'."""
        return [b.replace("'...'", f"'{PASSWORD}'") for b in readme_sql_blocks(self.readme, section)]

    def set_up(self):
        archive = self.sql("Archive")
        jobs = self.sql("Jobs")
        web = self.sql("Web view")
        # As the superuser: the office, the crews (Archive), and the web
        # view's roles (the customer's login, the server's own login).
        self.pg.psql("postgres", "postgres", archive[0])
        self.pg.psql("postgres", "postgres", web[0])
        # The office makes the tables and the job.
        plan = os.path.join(self.home, "plan.csv")
        with open(plan, "w") as f:
            f.write("closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\n")
            for slot in range(1, 13):
                f.write(f"{CLOSURE},1,{slot},K1,{slot},K2,{slot}\n")
            f.write(f"\"{HOSTILE}\",1,1,K1,13,K3,1\n")
        self.cli("office", "job", "new", JOB, "--limit-loss", "0.08")
        self.cli("office", "job", "plan", JOB, plan)
        # As the office, every grant: the crews', the customers' and the
        # web view's own.
        self.pg.psql("office", "splices", "\n".join([archive[1], *jobs, *web[1:]]))
        # Slot 1 passed; slot 3 failed, then spliced again (two attempts).
        self.place(1, ("R1", "2026/12/01 09:00:00", "0.02"))
        self.place(3, ("R3", "2026/12/01 09:10:00", "0.12"), ("R4", "2026/12/01 09:14:00", "0.03"))

    def place(self, slot, *records):
        """`job place` of records (name, date-time, loss) from the slot on."""
        paths = []
        for name, date_time, loss in records:
            paths.append(os.path.join(self.home, f"{name}_{date_time.replace('/', '-').replace(':', '-')}.txt"))
            with open(paths[-1], "wb") as f:
                f.write(record_bytes(name, date_time, loss))
        return self.cli("office", "job", "place", JOB, "--closure", CLOSURE, "--tray", "1", "--slot", str(slot),
                        "--technician", "anna", "--splicer", "S-0417", *paths)

    def serve(self, server_login):
        # Port 0: the server takes a free port itself and says which, so no
        # other test's server can take it between a choice and the bind.
        self.port = None
        self.serve_log = open(os.path.join(self.home, "serve.log"), "wb")
        self.server = subprocess.Popen([self.fusionsplicer, "serve", "--listen", "127.0.0.1:0"],
                                       env=self.env(server_login), stdout=self.serve_log,
                                       stderr=subprocess.STDOUT)

        def answers():
            if self.server.poll() is not None:
                raise AssertionError(f"fusionsplicer serve ended ({self.server.returncode}): {self.log()}")
            if self.port is None:
                said = re.search(r" on http://127\.0\.0\.1:(\d+)", self.log())
                if not said:
                    return False
                self.port = int(said.group(1))
            try:
                return self.request("/signin")[0] == 200
            except OSError:
                return False
        wait_for("fusionsplicer serve answering", answers, 20)

    def request(self, path):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("GET", path)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, response.headers, body

    def url(self, path, **query):
        return f"http://127.0.0.1:{self.port}{path}" + ("?" + urllib.parse.urlencode(query) if query else "")

    def log(self):
        with open(os.path.join(self.home, "serve.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def stop_server(self):
        """SIGTERM stops the server, cleanly (also for the sanitizers)."""
        self.server.send_signal(signal.SIGTERM)
        try:
            status = self.server.wait(10)
        except subprocess.TimeoutExpired:
            raise AssertionError("fusionsplicer serve did not stop within 10 s of SIGTERM")
        assert status == 0, f"fusionsplicer serve ended with {status} on SIGTERM: {self.log()}"

    def tear_down(self):
        if self.server and self.server.poll() is None:
            self.server.kill()
            self.server.wait()
        if self.serve_log:
            self.serve_log.close()
        self.pg.stop()
        shutil.rmtree(self.home, ignore_errors=True)


def check_headers(fixture):
    """No inline script anywhere: the policy allows scripts from 'self'
    only, and the page may not be framed elsewhere."""
    status, headers, _ = fixture.request("/signin")
    assert status == 200, status
    policy = headers.get("Content-Security-Policy", "")
    directives = {d.split()[0]: d.split()[1:] for d in policy.split(";") if d.strip()}
    scripts = directives.get("script-src", directives.get("default-src"))
    assert scripts is not None, f"the policy names no script source: {policy!r}"
    assert "'unsafe-inline'" not in scripts and "'unsafe-eval'" not in scripts, policy
    assert all(s in ("'self'", "'none'") for s in scripts), f"scripts from elsewhere: {policy!r}"
    assert "frame-ancestors" in directives, policy
    assert headers.get("X-Content-Type-Options") == "nosniff", headers


def start_browser(driver_path, chromium):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                     "--window-size=1280,900", "--no-first-run", "--disable-extensions"):
        options.add_argument(argument)
    # The console's messages, for what the Content-Security-Policy blocked.
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    browser.set_page_load_timeout(20)
    return browser


def run(arguments, chromium, driver_path):
    from selenium.common.exceptions import (NoAlertPresentException, NoSuchElementException,
                                            StaleElementReferenceException)
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import Select, WebDriverWait

    fixture = Fixture(arguments.fusionsplicer, arguments.readme)
    browser = None
    try:
        fixture.set_up()
        fixture.serve(arguments.server_login)
        check_headers(fixture)
        browser = start_browser(driver_path, chromium)
        # The live script swaps the main part, and a form's answer loads a
        # page: an element found a moment ago may be gone, so look again.
        wait = WebDriverWait(browser, 10,
                             ignored_exceptions=(NoSuchElementException, StaleElementReferenceException))

        # A wrong password is refused; the customer's own signs in.
        for password, admitted in (("not-the-password", False), (PASSWORD, True)):
            browser.get(fixture.url("/signin"))
            form = browser.find_element(By.ID, "signin")
            form.find_element(By.NAME, "user").send_keys(arguments.client_login)
            form.find_element(By.NAME, "password").send_keys(password)
            page = browser.find_element(By.TAG_NAME, "html")
            form.submit()
            wait.until(expected_conditions.staleness_of(page))
            signed_in = not browser.find_elements(By.ID, "signin")
            assert signed_in == admitted, f"password {password!r}: signed in {signed_in}: {browser.page_source}"

        # The job lists its closures; the closure shows its matrix.
        browser.get(fixture.url("/job", job=JOB))
        assert CLOSURE in browser.find_element(By.ID, "content").text
        browser.get(fixture.url("/closure", job=JOB, closure=CLOSURE))
        def status(slot):  # the row's class is its position's status word
            return browser.find_element(By.CSS_SELECTOR, f'#matrix tr[data-position="T1S{slot}"]') \
                .get_attribute("class")
        assert [status(slot) for slot in (1, 2, 3)] == ["pass", "planned", "pass"], browser.page_source

        # Placed outside the browser, shown without a reload: the marker
        # set on this document survives only if the page was not loaded anew.
        browser.execute_script("window.stillThisPage = true;")
        fixture.place(2, ("R2", "2026/12/01 09:05:00", "0.03"))
        started = time.monotonic()
        wait.until(lambda b: status(2) == "pass")
        print(f"the placement showed after {time.monotonic() - started:.1f} s")
        assert browser.execute_script("return window.stillThisPage === true;"), "the page was reloaded"

        # The customer accepts the closure; the ledger keeps who did.
        form = browser.find_element(By.ID, "acceptance")
        Select(form.find_element(By.NAME, "verdict")).select_by_value("accepted")
        form.find_element(By.NAME, "comment").send_keys("Looks right, thanks")
        form.find_element(By.CSS_SELECTOR, "button[type=submit], input[type=submit]").click()
        wait.until(lambda b: "accepted" in b.find_element(By.ID, "acceptance-state").text.lower())
        state = browser.find_element(By.ID, "acceptance-state").text
        assert arguments.client_login in state, f"the acceptance names not who made it: {state!r}"
        if arguments.screenshot:
            # The whole page, as tall as it is, at a desktop's width.
            height = browser.execute_script("return document.documentElement.scrollHeight;")
            browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": 1280, "height": min(height, 2400), "deviceScaleFactor": 1, "mobile": False})
            browser.save_screenshot(arguments.screenshot)
            browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        stored = fixture.pg.psql("postgres", "splices",
                                 "SELECT closure, verdict, comment, who FROM job_acceptance_events")
        assert stored == f"{CLOSURE}|accepted|Looks right, thanks|{arguments.client_login}", stored

        # A hostile closure name is text, never script.
        for path, query in (("/job", {"job": JOB}), ("/closure", {"job": JOB, "closure": HOSTILE})):
            browser.get(fixture.url(path, **query))
            try:
                alert = browser.switch_to.alert
                raise AssertionError(f"{path} ran the closure's name as script: alert {alert.text!r}")
            except NoAlertPresentException:
                pass
            assert HOSTILE in browser.find_element(By.ID, "content").text, browser.page_source
        # Nothing a page needs was blocked by the policy (an inline script
        # or style would be, and would leave the page broken).
        blocked = [entry["message"] for entry in browser.get_log("browser")
                   if "Content Security Policy" in entry["message"]]
        assert not blocked, "the pages break their own policy:\n" + "\n".join(blocked)
        browser.quit()
        browser = None
        fixture.stop_server()
        print("web view ok")
    except Exception:
        if fixture.server:
            print("--- fusionsplicer serve's output:\n" + fixture.log(), file=sys.stderr)
        raise
    finally:
        if browser:
            browser.quit()
        fixture.tear_down()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fusionsplicer", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--client-login", default="acme", help="the customer's login of the README's Web view")
    parser.add_argument("--server-login", default="fusionsplicer_web",
                        help="the web view's own login of the README's Web view")
    parser.add_argument("--screenshot", help="also save the closure page as this PNG")
    arguments = parser.parse_args()
    chromium, driver_path = browser_or_skip()
    # The whole test is bound in time; a hang shows as a failure.
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(TimeoutError("the browser test took over 150 s")))
    signal.alarm(150)
    run(arguments, chromium, driver_path)


if __name__ == "__main__":
    main()
