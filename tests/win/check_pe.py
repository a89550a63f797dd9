"""What the shipped 32-bit Windows executable carries, read from the file.

Usage: check_pe.py BLUEFORM_EXE NOFORM_EXE NOICON_EXE FORM_BINARY
Runs under the system python, which has pefile.
"""

import re
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24

# The binary window description of TForm1, byte for byte.
PINNED_FORM = bytes.fromhex(
    "54 50 46 30 06 54 46 6F 72 6D 31 05 46 6F 72 6D 31 04 4C 65 66 74 02 05 06 48 65 69 67 68 74 03 C8 00"
    " 03 54 6F 70 02 05 05 57 69 64 74 68 03 2C 01 07 43 61 70 74 69 6F 6E 06 05 46 6F 72 6D 31 07 4F 6E"
    " 50 61 69 6E 74 07 09 46 6F 72 6D 50 61 69 6E 74 0A 4C 43 4C 56 65 72 73 69 6F 6E 06 07 31 2E 36 2E"
    " 30 2E 34 00 00")

# DLLs that every Windows installation has; the executable may import these only.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "comctl32.dll", "ntdll.dll", "imm32.dll", "uxtheme.dll", "version.dll", "shlwapi.dll",
}

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"

# Every element of the manifest in document order: namespace, name, attributes, text.
MANIFEST_ELEMENTS = [
    (ASM_V1, "assembly", {"manifestVersion": "1.0"}, ""),
    (ASM_V1, "assemblyIdentity", {"version": "1.0.0.0", "processorArchitecture": "*",
                                  "name": "CompanyName.ProductName.YourApp", "type": "win32"}, ""),
    (ASM_V1, "description", {}, "Your application description here."),
    (ASM_V1, "dependency", {}, ""),
    (ASM_V1, "dependentAssembly", {}, ""),
    (ASM_V1, "assemblyIdentity", {"type": "win32", "name": "Microsoft.Windows.Common-Controls",
                                  "version": "6.0.0.0", "processorArchitecture": "*",
                                  "publicKeyToken": "6595b64144ccf1df", "language": "*"}, ""),
    (ASM_V3, "trustInfo", {}, ""),
    (ASM_V3, "security", {}, ""),
    (ASM_V3, "requestedPrivileges", {}, ""),
    (ASM_V3, "requestedExecutionLevel", {"level": "asInvoker", "uiAccess": "false"}, ""),
    (COMPAT, "compatibility", {}, ""),
    (COMPAT, "application", {}, ""),
] + [(COMPAT, "supportedOS", {"Id": os_id}, "") for os_id in (
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10
)]


class Resources:
    """The resource tree of an executable as {(type, name): (language, bytes)}."""

    def __init__(self, path):
        self.pe = pefile.PE(path)
        self.entries = {}
        root = getattr(self.pe, "DIRECTORY_ENTRY_RESOURCE", None)
        for rtype in root.entries if root else []:
            for name in rtype.directory.entries:
                key = (rtype.id, str(name.name) if name.name is not None else name.id)
                for lang in name.directory.entries:
                    data = lang.data.struct
                    blob = self.pe.get_data(data.OffsetToData, data.Size)
                    self.entries.setdefault(key, []).append((lang.id, blob))

    def get(self, rtype, name):
        found = self.entries.get((rtype, name), [])
        return found[0][1] if len(found) == 1 else None

    def names(self, rtype):
        return [name for (t, name) in self.entries if t == rtype]


class ShippedExecutable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.res = Resources(EXE)
        cls.pe = cls.res.pe

    def test_kind_of_executable(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"])
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])

    def test_terminal_server_aware(self):
        for path in (EXE, NOFORM, NOICON):
            characteristics = pefile.PE(path, fast_load=True).OPTIONAL_HEADER.DllCharacteristics
            self.assertTrue(characteristics & pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"],
                            f"{path} is not terminal-server aware")

    def test_imports_only_system_dlls(self):
        dlls = [entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT]
        for dll in dlls:
            self.assertNotRegex(dll, r"libstdc|libgcc|pthread", "the C++ runtime must be linked in")
            self.assertIn(dll, SYSTEM_DLLS)

    def test_form_description(self):
        with open(FORM_BINARY, "rb") as f:
            built = f.read()
        self.assertEqual(built, PINNED_FORM)
        self.assertEqual(self.res.get(RT_RCDATA, "TFORM1"), PINNED_FORM)

    def test_icon_group(self):
        group = self.res.get(RT_GROUP_ICON, "MAINICON")
        self.assertIsNotNone(group, "no icon group MAINICON")
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
        # (width, height, planes, bits per pixel, image id); 256 is stored as 0.
        self.assertEqual([(w, h, planes, bpp, image) for w, h, _, _, planes, bpp, _, image in entries],
                         [(0, 0, 1, 32, 1), (128, 128, 1, 32, 2), (64, 64, 1, 32, 3),
                          (48, 48, 1, 32, 4), (32, 32, 1, 32, 5), (16, 16, 1, 32, 6)])
        for w, _, _, _, _, _, size, image in entries:
            data = self.res.get(RT_ICON, image)
            self.assertEqual(len(data), size, f"image {image}: size in the group")
            if w == 0:
                self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n", "the 256 image is stored as PNG")
                self.assertEqual(struct.unpack_from(">II", data, 16), (256, 256))
            else:
                header, width, height, _, bpp = struct.unpack_from("<IiiHH", data)
                self.assertEqual((header, width, height, bpp), (40, w, 2 * w, 32), f"image {image}")

    def test_manifest(self):
        self.assertEqual(self.res.names(RT_MANIFEST), [1])
        data = self.res.get(RT_MANIFEST, 1)
        text = data.decode("utf-8")
        self.assertRegex(text, r'^<\?xml version="1\.0" encoding="UTF-8" standalone="yes"\?>')
        found = []
        for element in ET.fromstring(data).iter():
            namespace, name = re.fullmatch(r"\{(.*)\}(.*)", element.tag).groups()
            found.append((namespace, name, dict(element.attrib), (element.text or "").strip()))
        self.assertEqual(found, MANIFEST_ELEMENTS)

    def test_resource_table(self):
        for (rtype, name), copies in self.res.entries.items():
            self.assertEqual([lang for lang, _ in copies], [0], f"resource {rtype}/{name}: language neutral, once")
        self.assertEqual(self.res.names(RT_VERSION), [], "no version information")
        self.assertEqual(sorted({t for t, _ in self.res.entries}),
                         [RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_MANIFEST])


class TestVariants(unittest.TestCase):
    def test_without_form(self):
        res = Resources(NOFORM)
        self.assertEqual(res.names(RT_RCDATA), [])
        self.assertIsNotNone(res.get(RT_GROUP_ICON, "MAINICON"))

    def test_without_icon(self):
        res = Resources(NOICON)
        self.assertEqual(res.names(RT_GROUP_ICON), [])
        self.assertEqual(res.names(RT_ICON), [])
        self.assertEqual(res.get(RT_RCDATA, "TFORM1"), PINNED_FORM)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    EXE, NOFORM, NOICON, FORM_BINARY = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
