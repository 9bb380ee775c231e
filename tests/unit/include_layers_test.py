"""The layers of src/ as the includes show them.

Every folder of src/ is a library with a place in LAYERS: a file includes
headers of its own folder and of the folders listed for it, nothing else.
Only the system folders (SYSTEM_FOLDERS) include headers from outside the C++
standard library, and only they include one another's headers.
"""

import pathlib
import re
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2] / "src"

# Each folder with the folders below it that it may include, from the bottom up.
LAYERS = {
    "text": set(),
    "platform": {"text"},
    "base": {"text", "platform"},
    "json": {"text", "platform", "base"},
    "assets": {"text", "platform", "base"},
    # The relay passes bytes; what a target is and where it came from is main's to say.
    "relay": {"text", "platform", "base"},
    # Launching reports processes; what the window shows of them is main's to say.
    "launch": {"text", "platform", "base", "json"},
    "discovery": {"text", "platform", "base", "json", "assets"},
    "embedder": {"text", "platform", "base", "json", "assets"},
    # The hub speaks the protocol; connections and the page are given to it.
    "hub": {"text", "platform", "base", "json"},
    # The window shows addresses; it never asks the debuggee for them.
    "window": {"text", "platform", "base", "json", "assets", "embedder"},
    "main": {"text", "platform", "base", "json", "assets", "relay", "launch", "discovery", "embedder", "hub", "window"},
}

# Where system and toolkit headers may be included, with the family of each:
# a system folder includes the headers of its own family's folders only.
SYSTEM_FOLDERS = {
    "platform/posix": "posix",
    "window/gtk": "posix",
    "platform/win32": "windows",
    "window/win32": "windows",
}

STANDARD_HEADERS = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes climits clocale
cmath codecvt compare complex concepts condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint cstdio
cstdlib cstring ctime cuchar cwchar cwctype deque exception execution expected filesystem format forward_list fstream
functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map mdspan
memory memory_resource mutex new numbers numeric optional ostream print queue random ranges ratio regex
scoped_allocator semaphore set shared_mutex source_location span spanstream sstream stack stacktrace stdexcept
stop_token streambuf string string_view syncstream system_error thread tuple type_traits typeindex typeinfo
unordered_map unordered_set utility valarray variant vector version
""".split())

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def sources():
    for path in sorted(SOURCE.rglob("*")):
        if path.suffix in (".hpp", ".cpp", ".inc"):
            yield path


def folder_of(path):
    return path.relative_to(SOURCE).parts[0]


def system_folder_of(relative):
    for folder in SYSTEM_FOLDERS:
        if relative == folder or relative.startswith(folder + "/"):
            return folder
    return None


class IncludeLayers(unittest.TestCase):
    def test_every_folder_has_a_layer(self):
        folders = {path.name for path in SOURCE.iterdir() if path.is_dir()}
        self.assertEqual(set(), folders - LAYERS.keys(), "folders of src/ without a place in LAYERS")

    def test_layers_only_look_down(self):
        # A folder may only name folders that do not name it in turn.
        for folder, below in LAYERS.items():
            for other in below:
                self.assertNotIn(folder, LAYERS[other], f"{folder} and {other} include each other")

    def test_includes_follow_the_layers(self):
        faults = []
        for path in sources():
            folder = folder_of(path)
            own = system_folder_of(str(path.relative_to(SOURCE).parent))
            for kind, header in INCLUDE.findall(path.read_text(encoding="utf-8")):
                where = f"{path.relative_to(SOURCE)}: {kind}{header}{'>' if kind == '<' else kind}"
                if kind == "<":
                    if header not in STANDARD_HEADERS and own is None:
                        faults.append(f"{where}: a system header outside the system folders")
                    continue
                target_folder = header.split("/")[0]
                # A header generated at build time has its template beside the sources.
                if not (SOURCE / header).is_file() and not (SOURCE / (header + ".in")).is_file():
                    faults.append(f"{where}: not a file of src/")
                elif target_folder != folder and target_folder not in LAYERS.get(folder, set()):
                    faults.append(f"{where}: {folder} may not include {target_folder}")
                target_system = system_folder_of(str(pathlib.PurePosixPath(header).parent))
                if target_system is not None and (own is None or SYSTEM_FOLDERS[own] != SYSTEM_FOLDERS[target_system]):
                    faults.append(f"{where}: a header of {target_system} outside its family's system folders")
        self.assertEqual([], faults)


if __name__ == "__main__":
    unittest.main()
