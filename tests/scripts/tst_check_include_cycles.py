#!/usr/bin/env python3
"""The include check over small trees of its own: each kind of circle and climb is found and
named, and a tree without one passes."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                      'check-include-cycles.py')

# A tree with every library and one VorlaWire source, none including another.
BASE = {
    'geometry/Geometry.h': '',
    'core/CMakeLists.txt': 'set(VORLA_WIRE_SOURCES\n    wire/Wire.cpp wire/Wire.h)\n',
    'core/wire/Wire.h': '#include "Geometry.h"\n',
    'core/wire/Wire.cpp': '#include "wire/Wire.h"\n',
    'core/api/Client.h': '#include "wire/Wire.h"\n',
    'chat/session/Session.h': '#include "api/Client.h"\n',
    'Vorla_AI/model/Model.h': '#include "session/Session.h"\n',
}


def check(files):
    """The script's exit status and output over BASE with `files` added."""
    with tempfile.TemporaryDirectory() as top:
        for path, text in {**BASE, **files}.items():
            os.makedirs(os.path.join(top, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(top, path), 'w', encoding='utf-8') as out:
                out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, top], capture_output=True, text=True,
                              check=False)
        return done.returncode, done.stdout + done.stderr


class IncludeCheck(unittest.TestCase):
    def test_a_tree_that_includes_downwards_only_passes(self):
        self.assertEqual(check({}), (0, ''))

    def test_a_source_closes_a_circle_through_its_header(self):
        status, out = check({
            'core/api/Client.cpp': '#include "api/Client.h"\n#include "api/Cookies.h"\n',
            'core/api/Cookies.h': '#include "api/Client.h"\n',
        })
        self.assertEqual(status, 1)
        self.assertIn('units in a circle: core/api/Client core/api/Cookies', out)
        self.assertIn('core/api/Client.cpp -> core/api/Cookies.h', out)
        self.assertIn('core/api/Cookies.h -> core/api/Client.h', out)

    def test_a_source_without_its_own_header_joins_the_header_it_extends(self):
        status, out = check({
            'Vorla_AI/model/ModelSession.cpp': '#include "model/Model.h"\n#include "Vault.h"\n',
            'Vorla_AI/model/Vault.h': '#include "model/Model.h"\n',
        })
        self.assertEqual(status, 1)
        self.assertIn('units in a circle: Vorla_AI/model/Model Vorla_AI/model/Vault', out)

    def test_folders_that_include_each_other_through_different_units(self):
        status, out = check({
            'core/account/Account.h': '#include "api/Client.h"\n',
            'core/api/Body.h': '#include "account/Errors.h"\n',
            'core/account/Errors.h': '',
        })
        self.assertEqual(status, 1)
        self.assertNotIn('units in a circle', out)
        self.assertIn('folders in a circle: core/account core/api', out)
        self.assertIn('core/api/Body.h -> core/account/Errors.h', out)

    def test_a_library_that_includes_one_above_it(self):
        status, out = check({'core/api/Client.cpp': '#include "model/Model.h"\n'})
        self.assertEqual(status, 1)
        self.assertIn('includes a library above its own: VorlaCore below Vorla_AI: '
                      'core/api/Client.cpp -> Vorla_AI/model/Model.h', out)

    def test_the_wire_part_of_core_that_includes_the_rest(self):
        status, out = check({'core/wire/Wire.cpp': '#include "api/Client.h"\n'})
        self.assertEqual(status, 1)
        self.assertIn('VorlaWire below VorlaCore: core/wire/Wire.cpp -> core/api/Client.h', out)

    def test_a_header_beside_the_includer_comes_before_another_library(self):
        # "session/Session.h" beside the shell's file, not chat/'s: no circle through chat/.
        status, out = check({
            'Vorla_AI/model/session/Session.h': '',
            'Vorla_AI/model/Tour.h': '#include "session/Session.h"\n',
            'chat/session/Other.h': '#include "model/Model.h"\n',
        })
        self.assertEqual(status, 1)
        self.assertNotIn('circle', out)
        self.assertIn('RorUdad below Vorla_AI: chat/session/Other.h -> Vorla_AI/model/Model.h',
                      out)


if __name__ == '__main__':
    unittest.main()
