#!/usr/bin/python3
"""Drives the wagon log's page in headless Chromium against a running `railnum serve`:
the wagons arrive live, each row shows its crop, number, confidence and time, and one
wagon is corrected through the page's own editor and token dialog, which the service
then reports. Exits 0 when all holds, 1 with the reason otherwise."""

import argparse
from datetime import datetime
import json
import signal
import sys
import urllib.error
import urllib.request

sys.dont_write_bytecode = True  # run from the source tree, it leaves nothing there
from page_devtools import Chromium, Failure, Page  # noqa: E402

WIDTH, HEIGHT = 1280, 800
ARRIVAL_SECONDS = 60
STEP_SECONDS = 15
PAGE_SIZE = 50  # the page's first load; rows beyond it come live

# The facts of every row, as the page shows them, after bringing each into view so that
# its lazy crop loads (or fails).
ROWS_JS = """
(async () => {
  const facts = [];
  for (const row of document.querySelectorAll("#wagons > li")) {
    row.scrollIntoView({block: "center"});
    const crop = row.querySelector("img.crop");
    if (crop && crop.getAttribute("src") && !crop.complete) {
      await new Promise((done) => {
        crop.addEventListener("load", done, {once: true});
        crop.addEventListener("error", done, {once: true});
        setTimeout(done, 10000);
      });
    }
    const seen = row.querySelector("time.seen");
    facts.push({
      id: Number(row.dataset.id),
      status: row.dataset.status,
      number: row.querySelector(".number").textContent.trim(),
      confidence: row.querySelector(".confidence").textContent.trim(),
      time: seen ? seen.textContent.trim() : "",
      datetime: seen ? seen.dateTime : "",
      crop: crop && !crop.hidden && crop.complete && crop.naturalWidth > 0 ? "loaded"
          : crop && crop.getAttribute("src") ? "failed: " + crop.src : "none",
    });
  }
  window.scrollTo(0, 0);
  return facts;
})()
"""


def check_digit(seven):
    total = 0
    for position, digit in enumerate(seven):
        product = int(digit) * (2 if position % 2 == 0 else 1)
        total += product // 10 + product % 10
    return (10 - total % 10) % 10


def new_number(wagon_id, current):
    """A number with a right check digit, different from the one the wagon shows."""
    for step in range(10):
        seven = f"{(3180547 + 7919 * (wagon_id + step)) % 10**7:07d}"
        number = seven + str(check_digit(seven))
        if number != current:
            return number
    raise AssertionError("unreachable: ten different numbers")


def wrong_check_digit(number):
    return number[:7] + str((int(number[7]) + 1) % 10)


def service_json(url):
    try:
        with urllib.request.urlopen(url, timeout=STEP_SECONDS) as answer:
            return json.load(answer)
    except (OSError, ValueError, urllib.error.HTTPError) as error:
        raise Failure(f"GET {url}: {error}")


def js(value):
    return json.dumps(value)


def wait_for_wagons(page, base, expected):
    try:
        page.wait_for(f"document.querySelectorAll('#wagons > li').length >= {expected}",
                      ARRIVAL_SECONDS, f"{expected} wagons shown")
    except Failure as failure:
        notice = page.evaluate("document.getElementById('notice').textContent")
        raise Failure(f"{failure}; the page says {notice!r}")
    page.wait_for("document.getElementById('connection').dataset.state === 'live'",
                  STEP_SECONDS, "the page's connection state is 'live'")
    # The rows must be the service's wagons, newest first, each once; a wagon still on its
    # way to the page is waited for.
    listed = []
    shown = []
    for _ in range(STEP_SECONDS * 5):
        listed = [w["id"] for w in service_json(f"{base}/api/wagons?limit=1000")["wagons"]]
        shown = page.evaluate("[...document.querySelectorAll('#wagons > li')]"
                              ".map((row) => Number(row.dataset.id))")
        if len(shown) >= expected and shown == listed[:max(len(shown), min(len(listed), PAGE_SIZE))]:
            return
        page.evaluate("new Promise((done) => setTimeout(done, 200))")
    raise Failure(f"the page shows wagons {shown}, the service lists {listed}")


# When each row first appeared on the page, by the page's clock, kept from the start.
SHOWN_AT_JS = """
window.shownAt = {};
new MutationObserver(() => {
  for (const row of document.querySelectorAll("#wagons > li"))
    if (!(row.dataset.id in window.shownAt)) window.shownAt[row.dataset.id] = Date.now();
}).observe(document, {childList: true, subtree: true});
"""


def report_latency(page, base):
    """How long after its last frame each wagon appeared on the page."""
    shown = page.evaluate("window.shownAt")
    wagons = service_json(f"{base}/api/wagons?limit=1000")["wagons"]
    delays = sorted(shown[str(w["id"])] - datetime.fromisoformat(w["last"]["time"].replace("Z", "+00:00"))
                    .timestamp() * 1000 for w in wagons if str(w["id"]) in shown)
    if delays:
        print(f"page_test: from a wagon's last frame to its row on the page: median {delays[len(delays) // 2]:.0f} ms, "
              f"longest {delays[-1]:.0f} ms, {len(delays)} wagons")


def check_rows(page):
    problems = []
    rows = page.evaluate(ROWS_JS)
    for row in rows:
        where = f"wagon {row['id']} ({row['status']})"
        if row["crop"] != "loaded":
            problems.append(f"{where}: crop {row['crop']}")
        number_ok = row["number"] == "unread" if row["status"] == "unread" else \
            len(row["number"]) == 8 and row["number"].isdigit()
        if not number_ok:
            problems.append(f"{where}: number shown as {row['number']!r}")
        if not (row["confidence"].endswith("%") and row["confidence"][:-1].strip().isdigit()):
            problems.append(f"{where}: confidence shown as {row['confidence']!r}")
        if not row["time"] or not row["datetime"]:
            problems.append(f"{where}: no time shown")
    if problems:
        raise Failure("rows shown wrongly:\n  " + "\n  ".join(problems))
    return rows


def editor_state(page, wagon_id):
    return page.evaluate(f"""(() => {{
      const editor = document.querySelector('#wagons > li[data-id="{wagon_id}"] .editor');
      if (!editor) return null;
      return {{
        focused: document.activeElement === editor.querySelector('.digits'),
        value: editor.querySelector('.digits').value,
        verdict: editor.querySelector('.verdict').textContent,
        saveEnabled: !editor.querySelector('.save').disabled,
        anywayOffered: !editor.querySelector('.save-anyway').hidden,
      }};
    }})()""")


def enter_token(page, wagon_id, token, reason_expected):
    try:
        page.wait_for("document.getElementById('token-dialog').open && "
                      "document.activeElement === document.getElementById('token')",
                      STEP_SECONDS, "the token dialog asks for the token")
    except Failure as failure:
        raise Failure(f"{failure}; the editor says {editor_state(page, wagon_id)}")
    reason = page.evaluate("document.getElementById('token-reason').textContent")
    if reason_expected not in reason:
        raise Failure(f"the token dialog says {reason!r}, not that {reason_expected!r}")
    page.insert_text(token)
    page.press_enter()


def correct_one(page, base, token, rows):
    target = next((row for row in rows if row["status"] in ("unread", "doubtful")), rows[0])
    wagon_id = target["id"]
    number = new_number(wagon_id, target["number"])
    row = f"document.querySelector('#wagons > li[data-id=\"{wagon_id}\"]')"

    page.evaluate(f"{row}.focus()")
    page.press_enter()
    state = editor_state(page, wagon_id)
    if not state or not state["focused"]:
        raise Failure(f"Enter on wagon {wagon_id}'s row opened no focused editor ({state})")

    # A wrong check digit is explained and only "save anyway" may save it.
    page.evaluate("document.activeElement.select()")
    page.type_digits(wrong_check_digit(number))
    state = editor_state(page, wagon_id)
    if state["saveEnabled"] or not state["anywayOffered"] or "wrong" not in state["verdict"]:
        raise Failure(f"a wrong check digit is not caught by the editor: {state}")

    page.evaluate("document.activeElement.select()")
    page.type_digits(number)
    state = editor_state(page, wagon_id)
    if state["value"] != number or not state["saveEnabled"] or state["anywayOffered"]:
        raise Failure(f"the editor refuses the right number {number}: {state}")
    page.press_enter()

    # A refused token is said so and asked for again.
    enter_token(page, wagon_id, token + "-wrong", "token")
    enter_token(page, wagon_id, token, "refused")

    try:
        page.wait_for(f"{row}.querySelector('.number').textContent === {js(number)} && "
                      f"!{row}.querySelector('.editor') && {row}.dataset.status === 'corrected'",
                      STEP_SECONDS, f"wagon {wagon_id}'s row shows the correction {number}")
    except Failure as failure:
        raise Failure(f"{failure}; the editor says {editor_state(page, wagon_id)}")
    wagon = service_json(f"{base}/api/wagons/{wagon_id}")
    correction = wagon.get("correction") or {}
    if correction.get("number") != number or correction.get("override"):
        raise Failure(f"the service has wagon {wagon_id}'s correction as {correction}, "
                      f"not {number} without override")


def run(options):
    base = options.url.rstrip("/")
    with Chromium(options.chromium, WIDTH, HEIGHT) as browser:
        page = Page(browser.devtools_url())
        try:
            page.command("Emulation.setDeviceMetricsOverride", width=WIDTH, height=HEIGHT,
                         deviceScaleFactor=1, mobile=False)
            page.command("Runtime.enable")
            page.command("Log.enable")
            page.command("Page.enable")
            page.command("Page.addScriptToEvaluateOnNewDocument", source=SHOWN_AT_JS)
            navigation = page.command("Page.navigate", url=base + "/")
            if navigation.get("errorText"):
                raise Failure(f"cannot open {base}/: {navigation['errorText']}")

            wait_for_wagons(page, base, options.expect_wagons)
            if options.latency:
                report_latency(page, base)
            rows = check_rows(page)
            correct_one(page, base, options.token, rows)
            if options.screenshot:
                page.evaluate("window.scrollTo(0, 0)")
                page.screenshot(options.screenshot)
            if page.errors:
                raise Failure("the page reported errors:\n  " + "\n  ".join(page.errors))
        finally:
            page.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--url", required=True, help="the service, e.g. http://127.0.0.1:8080")
    parser.add_argument("--token", required=True, help="the operator's token for corrections")
    parser.add_argument("--expect-wagons", type=int, required=True, metavar="N",
                        help="wait until the page shows N wagons")
    parser.add_argument("--screenshot", metavar="FILE", help=f"save a {WIDTH}x{HEIGHT} PNG")
    parser.add_argument("--chromium", default="chromium", metavar="PATH")
    parser.add_argument("--latency", action="store_true",
                        help="say how long after their last frames the wagons appeared")
    options = parser.parse_args()
    if options.expect_wagons < 1:
        parser.error("--expect-wagons must be at least 1")
    # Ended from outside (a test runner's time-out), it still removes Chromium.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("page_test: FAIL: ended by SIGTERM"))
    try:
        run(options)
    except Failure as failure:
        print(f"page_test: FAIL: {failure}", file=sys.stderr)
        return 1
    print(f"page_test: OK: {options.expect_wagons} wagons shown, one corrected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
