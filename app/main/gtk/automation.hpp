#pragma once
// WebKit's own automation (WebKitWebDriver, W3C WebDriver) may drive the
// window only when the program was started for it: `orvisk --automation`,
// as the driver starts it. A normal start leaves automation refused, so no
// session can reach the page, whoever asks.
#include <webkit2/webkit2.h>

namespace orvisk::gtk {

// The window's web view, showing what `content` adds to the page. With
// `automation`, the view is one automation may drive, automation is allowed
// on the default web context and every session the driver starts is handed
// this view as its browsing context (there is no other).
GtkWidget* make_web_view(WebKitUserContentManager* content, bool automation);

}  // namespace orvisk::gtk
