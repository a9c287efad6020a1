"""The harness itself: the whole-app roads stand alone on a machine where other programs run.

Run by CTest (tests/e2e/CMakeLists.txt), with the variables of test_whole_app.
"""
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import private_namespace  # noqa: E402
import test_whole_app  # noqa: E402

# Roads whose outcome hangs on the client check: a first launch (the launch ends early when a
# client is seen running) and an installed game's start (seen running, it shows ClientRunning).
ROADS = ["test_whole_app.FirstInstallAndPlay", "test_whole_app.LaterChecks"]


class OutsideClient(unittest.TestCase):
    """A ClassicUO.exe that the tests did not start, as another checkout's test run leaves one
    running on the machine for a while."""

    def test_whole_app_roads_pass_beside_it(self):
        refused = private_namespace.refusal()
        if refused is not None:
            self.skipTest(f"no private PID namespace here ({refused}); the whole-app tests wait "
                          f"until no ClassicUO.exe runs instead")
        if not test_whole_app.STANDIN:
            self.fail("run through CTest: MORVANE_E2E_STANDIN not set")
        # Held across the roads (they share it), so that the outside client never runs while
        # another checkout's whole-app tests would wait for it.
        lock = harness.MachineLock()
        self.addCleanup(lock.release)
        tmp = harness.scratch_folder(self, "morvane-outside-client-")
        program = os.path.join(tmp, "ClassicUO.exe")
        shutil.copy(test_whole_app.STANDIN, program)
        control = os.path.join(tmp, "control")
        os.makedirs(control)
        with open(os.path.join(control, "config.json"), "w") as f:
            json.dump({"exit_after_ms": 600000}, f)
        outside = subprocess.Popen([program], cwd=tmp, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, MORVANE_STANDIN_DIR=control),
                                   start_new_session=True)
        self.addCleanup(harness.end_group, outside)
        harness.wait_until(lambda: outside.pid in harness.client_processes(),
                           "the outside ClassicUO.exe is in the machine's process list")

        roads = unittest.defaultTestLoader.loadTestsFromNames(ROADS)
        result = unittest.TextTestRunner(stream=sys.stderr, verbosity=2).run(roads)

        self.assertIsNone(outside.poll(), "the outside client ran throughout")
        self.assertIn(outside.pid, harness.client_processes())
        self.assertTrue(result.wasSuccessful(), "the whole-app roads failed beside an outside "
                        "ClassicUO.exe (see above)")
        self.assertEqual(result.testsRun, len(ROADS))


if __name__ == "__main__":
    unittest.main()
