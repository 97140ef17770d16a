#!/usr/bin/env python3
"""A stand-in web browser for the end-to-end tests.

The desktop opens it as the default handler of http and https links. Given the
dev service's sign-in page, it does what a person does in a real browser: it
picks the demo account on the page's form and follows the redirects back to
the address the form sends it to (the program's loopback listener).

usage: stand_in_browser.py WORKDIR URL

Each URL it is opened with is appended to WORKDIR/opened.log at once. It goes
on only when WORKDIR/go exists (the test decides when; it gives up after a
minute), then appends to WORKDIR/landed.log the status, the address it ended on
(without its query, which carries the sign-in code) and the page's text.
"""
import html.parser
import pathlib
import sys
import time
import urllib.parse
import urllib.request


class Forms(html.parser.HTMLParser):
    """The page's forms: their action and their named inputs' values."""

    def __init__(self):
        super().__init__()
        self.forms = []
        self._open = None

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag == "form":
            self._open = {"action": attributes.get("action") or "", "fields": {}}
            self.forms.append(self._open)
        elif tag == "input" and self._open is not None and attributes.get("name"):
            self._open["fields"][attributes["name"]] = attributes.get("value") or ""

    def handle_endtag(self, tag):
        if tag == "form":
            self._open = None


def append(path, line):
    with open(path, "a", encoding="utf-8") as out:
        out.write(line + "\n")


def main():
    work = pathlib.Path(sys.argv[1])
    url = sys.argv[2]
    append(work / "opened.log", url)

    deadline = time.monotonic() + 60
    while not (work / "go").exists():
        if time.monotonic() > deadline:
            append(work / "landed.log", "gave up waiting to be let go on")
            return 1
        time.sleep(0.05)

    try:
        return sign_in(work, url)
    except Exception as failure:  # noqa: BLE001 - the test reads why, whatever it was
        append(work / "landed.log", f"failed: {failure!r}")
        return 1


def sign_in(work, url):
    # Loopback only: never through a proxy the machine may name.
    browser = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with browser.open(url, timeout=20) as page:
        forms = Forms()
        forms.feed(page.read().decode("utf-8", "replace"))
        base = page.geturl()
    demo = next((form for form in forms.forms if form["fields"].get("account") == "demo"), None)
    if demo is None:
        append(work / "landed.log", "no demo account on the sign-in page " + base)
        return 1
    target = urllib.parse.urljoin(base, demo["action"])
    body = urllib.parse.urlencode(demo["fields"]).encode()
    with browser.open(target, data=body, timeout=20) as landed:
        address = urllib.parse.urlsplit(landed.geturl())._replace(query="", fragment="")
        text = landed.read().decode("utf-8", "replace")
        append(work / "landed.log", f"{landed.status} {urllib.parse.urlunsplit(address)} {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
