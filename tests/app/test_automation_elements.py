"""The automation server's element commands against the running program: the page source of the
built-in scene and a search whose element's attributes read back."""

import re
import unittest
import xml.etree.ElementTree as ElementTree

from automation_session import AutomationCase

# The attributes of every tag of the page source, in the order they are written ("rntestid" only on
# nodes that carry a test id, "text" only on text nodes).
PAGE_SOURCE_ATTRIBUTES = ["name", "id", "text", "displayed", "enabled", "focused", "hittable", "selected", "bounds"]
BOUNDS = re.compile(r"^\[-?\d+,-?\d+\]\[-?\d+,-?\d+\]$")


class ElementsTest(AutomationCase):
    def test_the_page_source_lists_the_built_in_scene_with_its_attributes(self):
        with self.client() as client:
            source = client.command("getsrc").decode("utf-8")
        self.assertTrue(source.startswith("<AppiumUAT>"), source[:200])
        self.assertTrue(source.endswith(" </AppiumUAT>"), source[-200:])
        self.assertNotIn("\n", source)
        root = ElementTree.fromstring(source)
        self.assertEqual(root.tag, "AppiumUAT")
        texts = [element for element in root.iter() if element.get("name") == "Text"]
        self.assertEqual(len(texts), 1, source)
        text = texts[0]
        self.assertEqual(text.tag, "CQXAtlasTextSceneNode")
        self.assertEqual(list(text.attrib), PAGE_SOURCE_ATTRIBUTES)
        self.assertEqual(text.get("text"), "lumo_qorvex")
        self.assertEqual(text.get("displayed"), "true")
        self.assertRegex(text.get("bounds"), BOUNDS)
        left, top = (int(v) for v in text.get("bounds")[1:].split("]")[0].split(","))
        self.assertEqual((left, top), (80, 420))
        # A staged scene that is a view fills the screen it is drawn on.
        for scene in (element for element in root if element.get("name") == "Composition"):
            self.assertEqual(scene.get("bounds"), "[0,0][1280,720]")
        for element in root.iter():
            if element is root:
                continue
            for flag in ("displayed", "enabled", "focused", "hittable", "selected"):
                self.assertIn(element.get(flag), ("true", "false"), element.attrib)
            self.assertRegex(element.get("bounds"), BOUNDS)

    def test_an_element_found_by_name_reads_its_attributes_back(self):
        with self.client() as client:
            found = client.json("getelementbyname", "Text", "")
            self.assertEqual(found["status"], 0, found)
            handle = found["value"]["ELEMENT"]
            self.assertRegex(handle, r"^[1-9]\d*$")
            # A count, not where the element lies in the program's memory.
            with open(f"/proc/{self.program.process.pid}/maps") as maps:
                for line in maps:
                    low, high = (int(bound, 16) for bound in line.split()[0].split("-"))
                    self.assertFalse(low <= int(handle) < high, line)
            self.assertEqual(client.json("getattribute", handle, "name"), {"status": 0, "value": "Text"})
            self.assertEqual(client.json("getattribute", handle, "text"), {"status": 0, "value": "lumo_qorvex"})
            self.assertEqual(client.json("getattribute", handle, "classname"),
                             {"status": 0, "value": "CQXAtlasTextSceneNode"})
            self.assertEqual(client.json("getattribute", handle, "isdisplayed"), {"status": 0, "value": True})
            self.assertEqual(client.json("getattribute", handle, "localopacity"), {"status": 0, "value": 1.0})
            self.assertEqual(client.json("gettext", handle), {"status": 0, "value": "lumo_qorvex"})
            # Truncated screen pixels of a node with some depth under a perspective camera: within a pixel.
            location = client.json("elementlocation", handle)
            self.assertEqual(location["status"], 0, location)
            self.assertLessEqual(abs(location["value"]["x"] - 80), 1, location)
            self.assertLessEqual(abs(location["value"]["y"] - 420), 1, location)
            # The same element by its class, and a plain node of the scene by its name.
            self.assertEqual(client.json("getelementbytype", "CQXAtlasTextSceneNode", ""), found)
            square = client.json("getelementbyname", "Square", "")["value"]["ELEMENT"]
            self.assertEqual(client.json("getattribute", square, "name"), {"status": 0, "value": "Square"})
            size = client.json("elementsize", square)
            self.assertEqual(size["status"], 0, size)
            self.assertEqual(list(size["value"]), ["width", "height"])
            self.assertLessEqual(abs(size["value"]["width"] - 160), 1, size)
            self.assertLessEqual(abs(size["value"]["height"] - 160), 1, size)


if __name__ == "__main__":
    unittest.main()
