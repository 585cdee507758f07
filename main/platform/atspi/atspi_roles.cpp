#include "platform/atspi/atspi_roles.h"

#include <atspi/atspi-constants.h>

namespace atspi {

AxRole axRoleOf(std::uint32_t atspiRole) {
  switch (static_cast<AtspiRole>(atspiRole)) {
    case ATSPI_ROLE_PASSWORD_TEXT:
      return {u"AXTextField", u"AXSecureTextField"};
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_EDITBAR:
    case ATSPI_ROLE_SPIN_BUTTON:
      return {u"AXTextField", std::nullopt};
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_TERMINAL:
      return {u"AXTextArea", std::nullopt};
    case ATSPI_ROLE_COMBO_BOX:
      return {u"AXComboBox", std::nullopt};
    case ATSPI_ROLE_DATE_EDITOR:
      return {u"AXDateField", std::nullopt};
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_PARAGRAPH:
      return {u"AXStaticText", std::nullopt};
    case ATSPI_ROLE_FRAME:
      return {u"AXWindow", u"AXStandardWindow"};
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
      return {u"AXWindow", u"AXDialog"};
    case ATSPI_ROLE_WINDOW:
      return {u"AXWindow", std::nullopt};
    case ATSPI_ROLE_APPLICATION:
      return {u"AXApplication", std::nullopt};
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_VIEWPORT:
      return {u"AXGroup", std::nullopt};
    case ATSPI_ROLE_SCROLL_PANE:
      return {u"AXScrollArea", std::nullopt};
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
      return {u"AXWebArea", std::nullopt};
    case ATSPI_ROLE_MENU_BAR:
      return {u"AXMenuBar", std::nullopt};
    case ATSPI_ROLE_MENU:
      return {u"AXMenu", std::nullopt};
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
      return {u"AXMenuItem", std::nullopt};
    case ATSPI_ROLE_LIST:
      return {u"AXList", std::nullopt};
    case ATSPI_ROLE_PUSH_BUTTON:
      return {u"AXButton", std::nullopt};
    case ATSPI_ROLE_TOOL_BAR:
      return {u"AXToolbar", std::nullopt};
    default:
      return {u"AXUnknown", std::nullopt};
  }
}

bool isWindowRole(std::uint32_t atspiRole) { return axRoleOf(atspiRole).role == u"AXWindow"; }

bool isSecureRole(std::uint32_t atspiRole) { return atspiRole == ATSPI_ROLE_PASSWORD_TEXT; }

}  // namespace atspi
