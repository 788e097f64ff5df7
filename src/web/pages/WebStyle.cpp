// The web view's one style sheet: readable on a phone (no fixed widths;
// wide tables scroll sideways in their wrapper), statuses in the window's
// colours beside their words.
#include "WebPages.h"

// The rules hang on the class names and element ids that the pages write, so a renamed class loses
// its look without any error. Column order matters as well: in a row of class fail the ninth cell
// is the one turned red, so a column added before it moves the colour to the wrong figure. Cells
// do not wrap, which is what makes wide tables overflow and need the scroll wrapper. The
// acceptance box has a grey left border by default, and the accepted, rejected and reopened
// classes change just its colour.
QByteArray WebStyleSheet()
{
    // The css delimiter lets the text hold quotes and brackets unescaped. The media rule has to
    // stay last: it has the same specificity as the body and main rules above, so order decides,
    // and at 600px wide the body text becomes 14px instead of 15px.
    return QByteArrayLiteral(R"css(
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.4 system-ui, sans-serif; color: #1b1f24; background: #f6f7f9; }
header { display: flex; flex-wrap: wrap; gap: .5em 1em; align-items: center; padding: .5em 1em;
         background: #24313f; color: #fff; }
header a, header .user { color: #fff; }
header .home { font-weight: bold; text-decoration: none; margin-right: auto; }
header form { margin: 0; }
main { padding: 1em; max-width: 100%; }
h1 { font-size: 1.4em; margin: .2em 0 .6em; overflow-wrap: anywhere; }
h2 { font-size: 1.15em; margin: 1.2em 0 .4em; }
h3 { font-size: 1em; margin: .8em 0 .3em; overflow-wrap: anywhere; }
section, article { margin-bottom: 1em; }
a { color: #0b5cad; }
.crumbs { margin: 0; font-size: .9em; }
.scroll { overflow-x: auto; -webkit-overflow-scrolling: touch; max-width: 100%; }
table { border-collapse: collapse; background: #fff; font-size: .92em; }
th, td { border: 1px solid #d5d9de; padding: .25em .5em; text-align: left; vertical-align: top; white-space: nowrap; }
thead th, tr:first-child > th { background: #eef1f4; }
tr.tray th { background: #dfe5ea; }
table.parameters th { font-weight: normal; color: #48525c; }
td.fail, span.fail, .fail > td:nth-child(9) { color: #b00020; font-weight: bold; }
td.suspect { background: #ffe8a3; }
td.pass, span.pass { color: #2e7d32; }
td.unknown, span.unknown { color: #8a6d00; }
svg.swatch, svg.dot { vertical-align: -2px; }
svg.bar { width: 8em; height: .8em; vertical-align: middle; }
.mapbox { max-width: 40em; background: #fff; border: 1px solid #d5d9de; }
svg.map { display: block; width: 100%; height: auto; }
svg.map text { font-size: 12px; fill: #1b1f24; }
ul.photos { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: .75em; }
ul.photos li { max-width: 12em; font-size: .85em; overflow-wrap: anywhere; }
ul.photos img { display: block; max-width: 100%; height: auto; border: 1px solid #d5d9de; }
#acceptance-state { padding: .4em .6em; border-left: 4px solid #8a949e; background: #fff; }
#acceptance-state.accepted { border-color: #2e7d32; }
#acceptance-state.rejected { border-color: #b00020; }
#acceptance-state.reopened { border-color: #e0a800; }
td.accepted { color: #2e7d32; }
td.rejected { color: #b00020; }
td.reopened { color: #8a6d00; }
form#acceptance, form#signin { display: grid; gap: .6em; max-width: 28em; }
label { display: grid; gap: .2em; }
select, textarea, input, button { font: inherit; padding: .35em; max-width: 100%; }
button { cursor: pointer; }
.error { color: #b00020; }
@media (max-width: 600px) { main { padding: .6em; } body { font-size: 14px; } }
)css");
}
