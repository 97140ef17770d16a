#!/usr/bin/env python3
# Writes the page-snapshot fixtures (fixtures/*.json). The queue items and the
# subscription panel are written as patches in the shapes their render rows give.
# Run again after changing a fixture here; the JSON files are kept in the tree.
import json, os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
os.makedirs(out, exist_ok=True)

# Fixture pictures are served by the snapshot tool under the page's own picture
# URLs, as the program serves the queue's thumbnails.
PICTURES = {}

def picture(url_path, svg):
    PICTURES[url_path] = svg
    return url_path

def shot_svg(hue_a, hue_b, label):
    svg = (f"<svg xmlns='http://www.w3.org/2000/svg' width='320' height='200' viewBox='0 0 320 200'>"
           f"<defs><linearGradient id='g' x1='0' y1='0' x2='1' y2='1'><stop offset='0' stop-color='{hue_a}'/>"
           f"<stop offset='1' stop-color='{hue_b}'/></linearGradient></defs>"
           f"<rect width='320' height='200' fill='url(#g)'/>"
           f"<rect x='0' y='0' width='320' height='18' fill='#0b1220' opacity='.55'/>"
           f"<circle cx='10' cy='9' r='3.5' fill='#ff5f57'/><circle cx='22' cy='9' r='3.5' fill='#febc2e'/><circle cx='34' cy='9' r='3.5' fill='#28c840'/>"
           f"<rect x='18' y='34' width='120' height='12' rx='3' fill='#fff' opacity='.8'/>"
           f"<rect x='18' y='56' width='200' height='8' rx='3' fill='#fff' opacity='.45'/>"
           f"<rect x='18' y='72' width='170' height='8' rx='3' fill='#fff' opacity='.45'/>"
           f"<rect x='18' y='96' width='284' height='86' rx='8' fill='#fff' opacity='.18'/>"
           f"</svg>")
    return svg

SHOTS = [
    ("/home/ada/Desktop/Screenshot 2025-03-07 at 16.05.12.png", "Screenshot 2025-03-07 at 16.05.12.png", "Fri 03/07/2025 4:05PM", "#3a7bd5", "#00d2ff"),
    ("/home/ada/Desktop/Screenshot 2025-03-07 at 11.42.03.png", "Screenshot 2025-03-07 at 11.42.03.png", "Fri 03/07/2025 11:42AM", "#8e2de2", "#4a00e0"),
    ("/home/ada/Desktop/Screen Shot 2025-03-06 at 9.15.44 PM with a rather long name that needs cutting.png",
     "Screen Shot 2025-03-06 at 9.15.44 PM with a rather long name that needs cutting.png", "Thu 03/06/2025 9:15PM", "#11998e", "#38ef7d"),
]

def queue_item(path, name, when, a, b, ticked):
    checkbox = {"tag": "input", "attrs": {"type": "checkbox", "data-path": path, "aria-label": "Select " + name}}
    if ticked:
        checkbox["attrs"]["checked"] = True
    return {"tag": "li", "classes": ["backlog-item"], "children": [
        {"tag": "img", "classes": ["backlog-thumb"], "attrs": {"alt": "Screenshot preview", "src": picture("/thumb/" + a.strip("#") + b.strip("#"), shot_svg(a, b, name)), "tabindex": "0", "role": "button", "data-path": path}},
        {"tag": "div", "classes": ["backlog-meta"], "children": [
            {"tag": "p", "classes": ["backlog-name"], "text": name},
            {"tag": "p", "classes": ["backlog-time"], "text": when}]},
        {"tag": "div", "classes": ["backlog-actions"], "children": [
            {"tag": "button", "classes": ["secondary", "ignore-btn"], "attrs": {"type": "button", "data-action": "ignore", "data-path": path}, "text": "Remove"},
            {"tag": "div", "classes": ["action-help"], "children": [
                {"tag": "button", "classes": ["action-help__trigger"], "attrs": {"type": "button", "aria-label": "Removing only takes this image out of the Glimmerbox queue"}, "text": "i"},
                {"tag": "span", "classes": ["action-help__tooltip"], "text": "Removes this image from the Glimmerbox queue only. The file stays on your computer."}]},
            checkbox]}]}

SIGNED_IN = {"authChecked": True, "isAuthenticated": True, "signedInUserLabel": "ada.lovelace@example.com"}
DIRS = ["/home/ada/Desktop", "/home/ada/Pictures/Screenshots"]

# The queue's buttons as its render rows leave them: disabled while nothing is ticked.
NOTHING_TICKED = [{"op": "disabled", "id": "backlog-remove-btn", "disabled": True},
                  {"op": "disabled", "id": "backlog-upload-btn", "disabled": True}]


def write(name, fixture):
    used = {path: svg for path, svg in PICTURES.items() if path in json.dumps(fixture)}
    if used:
        fixture = dict(fixture, pictures=used)
    with open(os.path.join(out, name + ".json"), "w") as f:
        json.dump(fixture, f, indent=2, ensure_ascii=False)
        f.write("\n")

write("signed-out-at-load", {
    "about": "The page as the first render leaves it: nobody signed in yet, nothing queued.",
    "state": {},
    "patches": NOTHING_TICKED})

write("signed-in-uploading-42", {
    "about": "Signed in, watcher running, an upload animating at 42 %.",
    "state": dict(SIGNED_IN, watcherRunning=True, uploadProgress=42, uploadInProgress=True,
                  processedTotal=128, lastSyncTs=1741363512000, screenshotDirs=DIRS),
    "patches": NOTHING_TICKED})

write("signed-in-upload-complete", {
    "about": "The moment an upload has completed: the bar full, the label Upload complete.",
    "state": dict(SIGNED_IN, watcherRunning=True, uploadProgress=100, uploadInProgress=False,
                  processedTotal=129, lastSyncTs=1741363572000, screenshotDirs=DIRS),
    "patches": NOTHING_TICKED})

def subscription_patches(state_text="Active"):
    note = lambda text, tone=None: {"tag": "p", "classes": ["subscription-note"] + ([f"subscription-note--{tone}"] if tone else []), "text": text}
    return [
        {"op": "text", "id": "subscription-summary", "text": "Active · ada.lovelace@example.com"},
        {"op": "attr", "id": "subscription-status-badge", "name": "class", "value": "subscription-status-badge subscription-status-badge--ok"},
        {"op": "text", "id": "subscription-status-badge", "text": state_text},
        {"op": "text", "id": "subscription-plan", "text": "Pro"},
        {"op": "text", "id": "subscription-usage", "text": "435/500 used"},
        {"op": "text", "id": "subscription-period", "text": "Mar 1, 2025 - Apr 1, 2025"},
        {"op": "text", "id": "subscription-api-access", "text": "Enabled"},
        {"op": "children", "id": "subscription-notes", "children": [
            note("Remaining uploads this period: 65"),
            note("Cancellation is scheduled for Apr 1, 2025.", "warn"),
            note("You have used 87% of this period's upload allowance.", "warn")]},
    ]

SUBSCRIPTION = {"status": "active", "can_upload": True, "plan_name": "Pro", "screenshots_used": 435,
                "screenshot_limit": 500, "screenshots_remaining": 65, "is_unlimited": False,
                "usage_percentage": 87, "is_trial": False, "trial_ends_at": None, "cancel_at_period_end": True,
                "current_period_start": "2025-03-01T00:00:00Z", "current_period_end": "2025-04-01T00:00:00Z",
                "billing_cycle": "monthly"}
SETTINGS_STATE = dict(SIGNED_IN, activeView="settings", watcherRunning=True, notificationsEnabled=True,
                      subscriptionEmail="ada.lovelace@example.com", subscription=SUBSCRIPTION,
                      subscriptionFeatures={"api_access": True}, screenshotDirs=DIRS)

write("settings-subscription", {
    "about": "The settings view with a loaded subscription (the panel's texts as its render rows give them).",
    "size": [1200, 900],
    "state": SETTINGS_STATE,
    "patches": subscription_patches()})

write("settings-narrow", {
    "about": "The settings view in a window narrower than 640 px: one column of metrics.",
    "size": [620, 900],
    "state": SETTINGS_STATE,
    "patches": subscription_patches()})

paths = [s[0] for s in SHOTS]
queue_patches = [
    {"op": "hidden", "id": "backlog-empty", "hidden": True},
    {"op": "class", "id": "backlog-list", "name": "backlog-list--scroll", "on": True},
    {"op": "disabled", "id": "backlog-remove-btn", "disabled": False},
    {"op": "disabled", "id": "backlog-upload-btn", "disabled": False},
    {"op": "children", "id": "backlog-list", "children": [queue_item(*s, ticked=(i == 1)) for i, s in enumerate(SHOTS)]},
]
write("queue-3", {
    "about": "Signed in with three screenshots in the queue, the second ticked.",
    "size": [1200, 900],
    "state": dict(SIGNED_IN, backlogPaths=paths, backlogSelected=[paths[1]], processedTotal=12,
                  lastSyncTs=1741363512000),
    "patches": queue_patches})

write("software-centre", {
    "about": "The dashboard as software centres show it (packaging/screenshots/main-window.png): signed in, "
             "watching, three screenshots waiting for review, in the window's first size.",
    "size": [1035, 736],
    "state": dict(SIGNED_IN, watcherRunning=True, backlogPaths=paths, backlogSelected=[paths[1]],
                  processedTotal=128, lastSyncTs=1741363512000, screenshotDirs=DIRS),
    "patches": queue_patches})

write("queue-3-nothing-ticked", {
    "about": "Signed out with three queued screenshots: Upload selected and Remove selected disabled.",
    "size": [1200, 900],
    "state": dict(authChecked=True, backlogPaths=paths),
    "patches": [p for p in queue_patches if p["op"] != "disabled"][:2] + NOTHING_TICKED + [
        {"op": "children", "id": "backlog-list", "children": [queue_item(*s, ticked=False) for s in SHOTS]}]})

write("overlay-ignore-confirm", {
    "about": "The removal confirmation for one queued file.",
    "state": dict(SIGNED_IN, backlogPaths=paths[:1]),
    "patches": NOTHING_TICKED + [
        {"op": "hidden", "id": "backlog-empty", "hidden": True},
        {"op": "children", "id": "backlog-list", "children": [queue_item(*SHOTS[0], ticked=False)]},
        {"op": "text", "id": "ignore-confirm-filename", "text": SHOTS[0][1]},
        {"op": "text", "id": "ignore-confirm-text", "text": "Remove " + SHOTS[0][1] + " from the queue? This will not delete the image file."}],
    "overlay": "ignore-confirm-overlay"})

write("overlay-image-preview", {
    "about": "The preview of a queued screenshot.",
    "state": dict(SIGNED_IN, backlogPaths=paths[:1]),
    "patches": NOTHING_TICKED + [
        {"op": "hidden", "id": "backlog-empty", "hidden": True},
        {"op": "children", "id": "backlog-list", "children": [queue_item(*SHOTS[0], ticked=False)]},
        {"op": "attr", "id": "image-preview-image", "name": "src", "value": picture("/preview/first", shot_svg(SHOTS[0][3], SHOTS[0][4], ""))}],
    "overlay": "image-preview-overlay"})

write("overlay-email-signin", {
    "about": "The email sign-in dialog with an address typed and the error line shown.",
    "state": {"authChecked": True},
    "patches": NOTHING_TICKED + [
        {"op": "value", "id": "email-signin-input", "value": "ada.lovelace@example.com"},
        {"op": "text", "id": "email-signin-error", "text": "Enter both email and password."},
        {"op": "hidden", "id": "email-signin-error", "hidden": False},
        {"op": "hidden", "id": "email-signin-overlay", "hidden": False},
        {"op": "focus", "id": "password-signin-input"}],
    "overlay": "email-signin-overlay"})

write("overlay-signin-reminder", {
    "about": "The sign-in reminder over the signed-out dashboard.",
    "state": {"authChecked": True},
    "patches": NOTHING_TICKED,
    "overlay": "signin-reminder-overlay"})

write("overlay-subscription-alert", {
    "about": "The subscription alert for a past-due plan.",
    "state": dict(SIGNED_IN, activeView="settings", screenshotDirs=DIRS),
    "patches": [
        {"op": "text", "id": "subscription-alert-text", "text": "Pro is past due. Uploads may be blocked until billing is resolved. Current period ends Apr 1, 2025."}],
    "overlay": "subscription-alert-overlay"})
