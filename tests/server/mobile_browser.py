#!/usr/bin/env python3
"""The technicians' phone page in a real browser (headless chromium through chromedriver).

Starts the built lanjie-server over its demo data plus a technician's account on a free loopback
port, then, at a 360 x 740 viewport: logs in, opens the technician's order, completes it, settles
it with two materials and a signature drawn with pointer actions on the pad, and checks the
record a workstation's settlement request receives. Screenshots of every page go to --shots.

Exit code 77 (skipped) only when chromium or chromedriver or selenium is not installed.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
import base64

SKIP = 77
# How long a step waits for the server or the page: a machine busy with a parallel build may be
# many times slower than a quiet one, and a slow machine should make the test slower, not red.
PATIENCE = 30


def find(*names):
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    for path in ("/usr/lib/chromium/chromium", "/usr/lib/chromium/chromedriver"):
        if os.path.basename(path) in names and os.path.exists(path):
            return path
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(server, args, stdin=""):
    done = subprocess.run([server] + args, input=stdin.encode(), capture_output=True, timeout=60)
    if done.returncode != 0:
        raise SystemExit("lanjie-server %s failed: %s" % (args[0], done.stderr.decode(errors="replace")))


def settlement_request(base, body):
    credentials = base64.b64encode("demo:demo".encode("gbk")).decode()
    request = urllib.request.Request(base + "/peijian/qiandanapi.php", data=urllib.parse.urlencode(body).encode(),
                                     headers={"Authorization": "Basic " + credentials})
    with urllib.request.urlopen(request, timeout=PATIENCE) as reply:
        return reply.read().decode("utf-8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--shots", required=True)
    args = parser.parse_args()

    chromium = find("chromium", "chromium-browser")
    driver_path = find("chromedriver")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service as DriverService
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support import expected_conditions as EC
        from selenium.webdriver.support.ui import WebDriverWait
    except ImportError:
        chromium = None
    if not chromium or not driver_path:
        print("SKIPPED: chromium, chromium-driver or python3-selenium is not installed "
              "(scripts/install-deps.sh installs them)")
        return SKIP

    os.makedirs(args.shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="lanjie-mobile-browser-")
    db = os.path.join(work, "lanjie.db")
    run(args.server, ["seed-demo", "--password", "demo", "--db", db])
    run(args.server, ["user", "add", "wang", "--name", "王五", "--level", "3", "--technician", "王师傅",
                      "--campus", "东院", "--unit", "维修中心", "--db", db], "wang-pw\n")
    port = free_port()
    base = "http://127.0.0.1:%d" % port
    log = open(os.path.join(work, "serve.log"), "w")
    server = subprocess.Popen([args.server, "serve", "--db", db, "--listen", "127.0.0.1:%d" % port],
                              stdout=log, stderr=subprocess.STDOUT)
    browser = None
    try:
        deadline = time.monotonic() + PATIENCE
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or server.poll() is not None:
                    raise SystemExit("lanjie-server did not start")
                time.sleep(0.1)

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--lang=zh-CN", "--window-size=360,740"):
            options.add_argument(flag)
        browser = webdriver.Chrome(service=DriverService(driver_path), options=options)
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": 360, "height": 740, "deviceScaleFactor": 1, "mobile": True})
        wait = WebDriverWait(browser, PATIENCE)

        def shot(name):
            path = os.path.join(args.shots, name)
            browser.save_screenshot(path)
            print("screenshot", path)

        browser.get(base + "/m/")
        wait.until(EC.presence_of_element_located((By.NAME, "account")))
        assert browser.current_url.endswith("/m/login"), browser.current_url
        browser.find_element(By.NAME, "account").send_keys("wang")
        browser.find_element(By.NAME, "password").send_keys("wang-pw")
        shot("mobile-login.png")
        browser.find_element(By.CSS_SELECTOR, "button.primary").click()

        wait.until(EC.presence_of_element_located((By.ID, "orders")))
        cards = browser.find_elements(By.CSS_SELECTOR, "#orders a.card")
        assert len(cards) >= 1, browser.page_source
        number = cards[0].find_element(By.CSS_SELECTOR, ".number").text
        assert number, "the order number shows"
        shot("mobile-orders.png")
        cards[0].click()

        wait.until(EC.presence_of_element_located((By.ID, "complete")))
        shot("mobile-order.png")
        browser.find_element(By.ID, "complete").click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "state"), "已完成"))
        state = browser.find_element(By.ID, "state")
        assert state.text.startswith("已完成"), state.text

        browser.find_element(By.ID, "settle").click()
        search = wait.until(EC.presence_of_element_located((By.ID, "search")))
        for initials, name in (("slt", "水龙头"), ("fm", "阀门")):
            search.send_keys(initials)
            pick = wait.until(EC.element_to_be_clickable(
                (By.XPATH, "//ul[@id='results']//button[starts-with(normalize-space(.), '%s')]" % name)))
            assert pick.text.startswith(name), pick.text
            pick.click()
            wait.until(EC.presence_of_element_located((By.XPATH, "//ul[@id='chosen']/li[@data-name='%s']" % name)))
        quantity = browser.find_element(By.CSS_SELECTOR, "#chosen li[data-name='水龙头'] input")
        quantity.clear()
        quantity.send_keys("2")

        # Submitting unsigned is stopped on the page.
        browser.find_element(By.ID, "submit").click()
        error = wait.until(EC.visibility_of_element_located((By.ID, "error")))
        assert "签字" in error.text, error.text

        pad = browser.find_element(By.ID, "pad")
        browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", pad)
        width, height = pad.size["width"], pad.size["height"]
        assert width >= 300, "the pad fills the phone's width: %d" % width
        # Two strokes: a zig-zag and an underline (offsets from the pad's centre).
        actions = ActionChains(browser)
        actions.move_to_element_with_offset(pad, -width // 3, -height // 5).click_and_hold()
        for dx, dy in ((25, 30), (25, -30), (25, 30), (25, -30), (25, 30)):
            actions.move_by_offset(dx, dy)
        actions.release()
        actions.move_to_element_with_offset(pad, -width // 3, height // 4).click_and_hold()
        actions.move_by_offset(width // 3, 0).move_by_offset(width // 4, -5).release()
        actions.perform()
        shot("mobile-settle.png")
        browser.find_element(By.ID, "submit").click()
        try:
            notice = wait.until(EC.presence_of_element_located((By.ID, "notice")))
        except Exception:
            print(browser.page_source)
            raise
        assert notice.text == "结算已提交", notice.text

        # A workstation's settlement window reads the record: the demo's own repairs come first,
        # so they are settled out of the way as the window does after saving their sheets.
        for _ in range(5):
            reply = settlement_request(base, {"test": "j", "yq": "东院", "dw": "维修中心"})
            fields = reply.split("~")
            assert len(fields) == 6, reply
            if fields[0] == number:
                break
            assert settlement_request(base, {"test": "s", "id": fields[0], "dw": "维修中心"}) == "1"
        else:
            raise AssertionError("the page's record never came")
        assert fields[1] == "水龙头*2<>阀门*1", fields[1]
        assert fields[3] == "王师傅", fields[3]
        commands = fields[2].split("<>")
        assert re.fullmatch(r"G0 X\d+ Y\d+(<>G[01] X\d+ Y\d+)+", fields[2]), fields[2]
        assert sum(1 for c in commands if c.startswith("G0")) == 2, fields[2]
        assert sum(1 for c in commands if c.startswith("G1")) >= 5, fields[2]
        for c in commands:
            x, y = (int(v) for v in re.findall(r"[XY](\d+)", c))
            # Divided by 11, inside the 签字 cell (150 x 90 from its corner).
            assert 0 < x / 11 < 150 and 0 < y / 11 < 90, c
        print("settlement record:", reply)
        return 0
    finally:
        if browser:
            browser.quit()
        server.terminate()
        server.wait(timeout=PATIENCE)
        log.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
