#include "platform/sim/control_channel.h"

namespace sim {

// A notes application with a focused text area, a second application, a Dock, trust granted.
nlohmann::json demoDesktop() {
  return nlohmann::json::parse(R"({
    "trusted": true, "secureInput": false,
    "microphone": {"status": "not-determined", "answer": "granted"},
    "pointer": [700, 500],
    "dock": [0, 1012, 1440, 68],
    "pasteboard": [{"public.utf8-plain-text": "earlier clipboard"}],
    "apps": [
      {"pid": 812, "bundleId": "com.example.notes", "name": "Notes", "frontmost": true,
       "paste": {"mode": "insert", "delayMs": 20},
       "menuBar": {"id": "notes-menubar", "role": "AXMenuBar", "children": [
         {"id": "notes-edit-menu", "role": "AXMenuBarItem", "title": "Edit", "children": [
           {"id": "notes-edit-items", "role": "AXMenu", "children": [
             {"id": "notes-paste", "role": "AXMenuItem", "title": "Paste",
              "menuCmd": {"char": "V", "modifiers": 0, "enabled": true}},
             {"id": "notes-select-all", "role": "AXMenuItem", "title": "Select All",
              "menuCmd": {"char": "A", "modifiers": 0, "enabled": true}}]}]}]},
       "windows": [{"id": "notes-window", "role": "AXWindow", "subrole": "AXStandardWindow",
         "title": "Shopping list", "frame": [100, 80, 800, 600], "layer": 0, "alpha": 1,
         "children": [
           {"id": "notes-title", "role": "AXStaticText", "value": "Shopping list",
            "frame": [120, 90, 300, 20]},
           {"id": "notes-text", "role": "AXTextArea",
            "value": "Buy milk and bread. Call the bakery about Saturday.",
            "selection": [19, 0], "frame": [120, 120, 760, 400],
            "settable": ["AXValue", "AXSelectedText", "AXSelectedTextRange"]}]}]},
      {"pid": 913, "bundleId": "com.example.browser", "name": "Browser",
       "paste": {"mode": "insert", "delayMs": 20},
       "windows": [{"id": "browser-window", "role": "AXWindow", "subrole": "AXStandardWindow",
         "title": "Start page", "frame": [200, 60, 1000, 700], "layer": 0, "alpha": 1,
         "children": [
           {"id": "browser-address", "role": "AXTextField", "value": "https://example.com/",
            "selection": [0, 20], "frame": [220, 70, 900, 24],
            "settable": ["AXValue", "AXSelectedText", "AXSelectedTextRange"]},
           {"id": "browser-page", "role": "AXWebArea", "title": "Start page",
            "frame": [200, 100, 1000, 660], "children": [
              {"id": "browser-heading", "role": "AXStaticText", "value": "Welcome",
               "frame": [240, 120, 400, 40]}]}]}]}
    ],
    "focused": "notes-text"
  })");
}

}  // namespace sim
