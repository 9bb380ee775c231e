"""The hub against real node processes: a test script plays the frontend's Node
entry (discover, attach every node target, let it run) through hub_probe."""

import json
import os
import subprocess
import tempfile
import threading
import time
import unittest

from hosts import Node
from launch_peers import Probe, stop_probe, write_files

PROBE = os.environ.get("VORPEL_HUB_PROBE", "")

# A parent that starts a worker thread; both log a line, the parent a line more when the worker ends.
APP = """const { Worker, isMainThread } = require('worker_threads');
if (isMainThread) {
  console.log('main says hello');
  new Worker(__filename).on('exit', () => console.log('worker ended'));
} else {
  console.log('worker says hello');
}
"""


class Page:
    """hub_probe and what the hub has sent to the page, each message parsed."""

    def __init__(self):
        self.probe = subprocess.Popen([PROBE], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.messages = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.next_id = 100

    def _read(self):
        for line in self.probe.stdout:
            with self.changed:
                self.messages.append(json.loads(line))
                self.changed.notify_all()

    def line(self, text):
        self.probe.stdin.write(text.encode() + b"\n")
        self.probe.stdin.flush()

    def send(self, method, **params):
        self.next_id += 1
        self.line("page " + json.dumps({"id": self.next_id, "method": method, "params": params}))
        return self.next_id

    def to_session(self, session, message):
        self.send("Target.sendMessageToTarget", sessionId=session, message=json.dumps(message))

    def wait_for(self, test, timeout=30):
        """The first message so far for which `test` holds, waiting for it to come."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for message in self.messages:
                    if test(message):
                        return message
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no such message within %d s; got %r" % (timeout, self.messages))
                self.changed.wait(left)

    def event(self, method, test=lambda params: True, timeout=30):
        return self.wait_for(lambda m: m.get("method") == method and test(m["params"]), timeout)["params"]

    def inner(self, session, test, timeout=30):
        """A message inside `session` for which `test` holds."""
        def matches(message):
            if message.get("method") != "Target.receivedMessageFromTarget" or message["params"]["sessionId"] != session:
                return False
            return test(json.loads(message["params"]["message"]))
        return json.loads(self.wait_for(matches, timeout)["params"]["message"])

    def inner_all(self, session):
        with self.changed:
            return [json.loads(m["params"]["message"]) for m in self.messages
                    if m.get("method") == "Target.receivedMessageFromTarget" and m["params"]["sessionId"] == session]

    def close(self):
        self.probe.stdin.close()
        self.probe.wait(timeout=30)
        self.reader.join(timeout=30)
        self.probe.stdout.close()


def logged(text):
    return lambda m: m.get("method") == "Runtime.consoleAPICalled" and m["params"]["args"][0].get("value") == text


class HubWithNodeTest(unittest.TestCase):
    def test_a_process_and_its_worker_run_end_and_are_let_go(self):
        node = Node(script=APP, name="app.js", brk=True)
        page = Page()
        try:
            page.line("add %d ws://%s file://%s" % (node.process.pid, node.ws_target, node.path("app.js")))
            page.send("Target.setDiscoverTargets", discover=True)
            process = page.event("Target.targetCreated")["targetInfo"]
            self.assertEqual("node", process["type"])
            self.assertEqual("file://" + node.path("app.js"), process["url"])
            # What the page shows beside the process's contexts: its script.
            self.assertEqual("app.js", process["title"])

            # As the entry does: attach, then let it run. Its ids are the ones the hub used for its own requests.
            page.send("Target.attachToTarget", targetId=process["targetId"], flatten=False)
            session = page.event("Target.attachedToTarget")["sessionId"]
            page.to_session(session, {"id": 1, "method": "Runtime.enable"})
            page.to_session(session, {"id": 2, "method": "Runtime.runIfWaitingForDebugger"})
            page.inner(session, logged("main says hello"))

            worker = page.event("Target.targetCreated", lambda p: p["targetInfo"]["targetId"] != process["targetId"])
            worker = worker["targetInfo"]
            self.assertEqual("node", worker["type"])
            self.assertIn("[worker 1]", worker["url"])
            self.assertEqual("app.js", worker["title"])
            page.send("Target.attachToTarget", targetId=worker["targetId"], flatten=False)
            worker_session = page.event("Target.attachedToTarget", lambda p: p["targetInfo"]["targetId"] == worker["targetId"])
            worker_session = worker_session["sessionId"]
            self.assertTrue(page.event("Target.attachedToTarget", lambda p: p["sessionId"] == worker_session)["waitingForDebugger"])
            page.to_session(worker_session, {"id": 1, "method": "Runtime.enable"})
            page.to_session(worker_session, {"id": 2, "method": "Runtime.runIfWaitingForDebugger"})
            page.inner(worker_session, logged("worker says hello"))

            # The worker ends, then the process: each is detached and destroyed, and the process,
            # which would wait for its debugger to go, is let go at once.
            page.event("Target.targetDestroyed", lambda p: p["targetId"] == worker["targetId"])
            page.inner(session, logged("worker ended"))
            page.event("Target.targetDestroyed", lambda p: p["targetId"] == process["targetId"])
            self.assertEqual(0, node.process.wait(timeout=30))
            node.wait_for("Waiting for the debugger to disconnect", timeout=5)

            # Each of the page's requests was answered once, with its own id, in each session.
            for each in (session, worker_session):
                answers = [m["id"] for m in page.inner_all(each) if "id" in m]
                self.assertEqual([1, 2], answers, each)
            # The hub's own domains stayed with the hub.
            self.assertFalse([m for m in page.messages if "NodeWorker" in json.dumps(m) or "NodeRuntime" in json.dumps(m)])
        finally:
            page.close()
            node.close()

    def test_a_reloaded_page_attaches_again_and_an_exit_ends_the_target(self):
        node = Node(script="console.log('ran'); process.exit(3);\n", name="exits.js", brk=True)
        page = Page()
        try:
            page.line("add %d ws://%s" % (node.process.pid, node.ws_target))
            page.send("Target.setDiscoverTargets", discover=True)
            target = page.event("Target.targetCreated")["targetInfo"]["targetId"]
            page.send("Target.attachToTarget", targetId=target, flatten=False)
            first = page.event("Target.attachedToTarget")["sessionId"]
            page.to_session(first, {"id": 1, "method": "Runtime.enable"})
            page.inner(first, lambda m: m.get("id") == 1)

            # The page is loaded again before the process has run: node takes a new connection and
            # the new page lets it run.
            page.line("reset")
            with page.changed:
                page.messages.clear()
            page.send("Target.setDiscoverTargets", discover=True)
            self.assertEqual(target, page.event("Target.targetCreated")["targetInfo"]["targetId"])
            page.send("Target.attachToTarget", targetId=target, flatten=False)
            second = page.event("Target.attachedToTarget")["sessionId"]
            self.assertNotEqual(first, second)
            page.to_session(second, {"id": 1, "method": "Runtime.enable"})
            page.to_session(second, {"id": 2, "method": "Runtime.runIfWaitingForDebugger"})
            page.inner(second, logged("ran"))

            # process.exit does not wait for the debugger: the connection closes and the target ends.
            page.event("Target.detachedFromTarget", lambda p: p["sessionId"] == second)
            page.event("Target.targetDestroyed", lambda p: p["targetId"] == target)
            self.assertEqual(3, node.process.wait(timeout=30))
            page.line("count")
            self.assertEqual(0, page.wait_for(lambda m: "count" in m)["count"])
        finally:
            page.close()
            node.close()


    def test_the_preload_leaves_no_trace_in_what_the_page_is_sent(self):
        # A process started as launch mode starts it: the preload is loaded from its private
        # folder and waits, inside itself, for the debugger; its worker thread loads it too.
        folder = tempfile.TemporaryDirectory()
        write_files(folder.name, {"app.js": APP})
        probe = Probe(["node", "app.js"], folder.name, keep=True)
        page = Page()
        try:
            report = probe.wait_report(lambda r: r["url"].endswith("/app.js"), "the app's report")
            preload_folder = probe.folders[0]
            page.line("add %d %s %s" % (report["pid"], report["ws_url"], report["url"]))
            page.send("Target.setDiscoverTargets", discover=True)
            process = page.event("Target.targetCreated")["targetInfo"]["targetId"]
            page.send("Target.attachToTarget", targetId=process, flatten=False)
            session = page.event("Target.attachedToTarget")["sessionId"]
            for number, method in enumerate(["Runtime.enable", "Debugger.enable", "Runtime.runIfWaitingForDebugger"], 1):
                page.to_session(session, {"id": number, "method": method})
            page.inner(session, logged("main says hello"))
            worker = page.event("Target.targetCreated", lambda p: p["targetInfo"]["targetId"] != process)
            page.send("Target.attachToTarget", targetId=worker["targetInfo"]["targetId"], flatten=False)
            worker_session = page.event("Target.attachedToTarget", lambda p: p["sessionId"] != session)["sessionId"]
            for number, method in enumerate(["Runtime.enable", "Debugger.enable", "Runtime.runIfWaitingForDebugger"], 1):
                page.to_session(worker_session, {"id": number, "method": method})
            page.inner(worker_session, logged("worker says hello"))
            page.inner(session, logged("worker ended"))

            # The user's own scripts come, in both sessions; nothing names the preload.
            def scripts(each):
                return [m["params"]["url"] for m in page.inner_all(each) if m.get("method") == "Debugger.scriptParsed"]
            self.assertIn("file://" + os.path.join(folder.name, "app.js"), scripts(session))
            self.assertIn("file://" + os.path.join(folder.name, "app.js"), scripts(worker_session))
            with page.changed:
                sent = json.dumps(page.messages)
            for trace in (preload_folder, os.path.basename(preload_folder), "preload"):
                self.assertNotIn(trace, sent)
        finally:
            page.close()
            stop_probe(probe)
            folder.cleanup()

if __name__ == "__main__":
    unittest.main()
