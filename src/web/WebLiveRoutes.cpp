#include "WebChanges.h"
#include "WebRequestValues.h"
#include "WebRoutes.h"

namespace {

// Follows the job a page shows. Every 2 s it asks the main element's
// data-live URL (/changes?job=J&since=N); when the cursor moved it fetches
// this page's main part (part=main) and swaps it in, then asks with the new
// cursor. Kept to plain script in a file of its own: the pages'
// Content-Security-Policy runs scripts from this server only, none inline.
// It leaves the page alone while a field of a form in it has the focus or
// holds what was typed and not yet sent (a comment half typed is worth more
// than a fresh matrix), and after an error (server away, session
// ended: a sign-in page is never swapped in) it waits longer before asking
// again instead of giving up. A tab in the background asks nothing.
const char *const kLiveScript = R"js('use strict';
(function () {
  var main = document.getElementById('content');
  if (!main || !main.getAttribute('data-live')) return;
  var every = 2000, afterError = 10000, edited = false;
  main.addEventListener('input', function () { edited = true; });
  main.addEventListener('submit', function () { edited = false; });
  function since(url) {
    var m = /[?&]since=(-?\d+)/.exec(url);
    return m ? m[1] : '';
  }
  function withSince(url, cursor) {
    return since(url) === '' ? url + (url.indexOf('?') < 0 ? '?' : '&') + 'since=' + cursor
                             : url.replace(/([?&]since=)-?\d+/, '$1' + cursor);
  }
  function partUrl() {
    var href = location.href.split('#')[0];
    return href + (href.indexOf('?') < 0 ? '?' : '&') + 'part=main';
  }
  function busyHere() {
    var a = document.activeElement;
    return edited || (a && a !== main && main.contains(a) && /^(INPUT|TEXTAREA|SELECT)$/.test(a.tagName));
  }
  function fetched(url, read) {
    return fetch(url, { credentials: 'same-origin', cache: 'no-store' }).then(function (r) {
      if (!r.ok || r.redirected) throw new Error(url + ': ' + r.status);
      return read(r);
    });
  }
  function ask() {
    if (document.hidden) { setTimeout(ask, every); return; }
    var live = main.getAttribute('data-live');
    fetched(live, function (r) { return r.json(); }).then(function (answer) {
      var cursor = String(answer.cursor);
      if (cursor === since(live) || busyHere()) return every;
      return fetched(partUrl(), function (r) { return r.text(); }).then(function (html) {
        main.innerHTML = html;
        main.setAttribute('data-live', withSince(live, cursor));
        return every;
      });
    }).catch(function () { return afterError; }).then(function (wait) { setTimeout(ask, wait); });
  }
  setTimeout(ask, every);
})();
)js";

} // namespace

void AddWebLiveRoutes(TWebRoutes &routes)
{
    routes.Get("/changes", [](const httplib::Request &request, httplib::Response &response, TWebContext &context) {
        const QString job = RequiredWebValue(request, "job");
        const qint64 cursor = JobChangeCursor(context.archive, job);
        response.set_header("Cache-Control", "no-store");
        response.set_content("{\"cursor\":" + std::to_string(cursor) + "}", "application/json");
    });
    routes.Get("/static/live.js", [](const httplib::Request &, httplib::Response &response, TWebContext &) {
        response.set_header("Cache-Control", "no-cache");
        response.set_content(kLiveScript, "text/javascript; charset=utf-8");
    });
}
