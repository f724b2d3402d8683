#include "reports/ui/printfitscript.h"

// The script, kept apart from the code that runs it.
const char* const PrintFitScript = R"js(
// Lays a report out for an A4 sheet before it is printed; answers the zoom
// it set. Run again, it first undoes what it did before.
//  - Each table's first row of column headings becomes its head, which the
//    engine repeats at the top of every page the table runs over.
//  - Text is scaled down no further than to about 7 pt. A table still wider
//    than the sheet is laid out again, for print only, as several tables of
//    groups of its columns, one under the other; a rack table (headings that
//    repeat per rack column) is cut between rack columns, any other keeps its
//    first column in every group so that each row can still be told apart.
(function (width, smallestPt) {
    var doc = document;
    var root = doc.documentElement;
    var body = doc.body;
    if (!body)
        return 1;
    var old = doc.getElementById('orvek-print-fit');
    if (old)
        old.parentNode.removeChild(old);
    var parts = doc.querySelectorAll('.orvek-print-part');
    for (var i = 0; i < parts.length; ++i)
        parts[i].parentNode.removeChild(parts[i]);
    var whole = doc.querySelectorAll('.orvek-screen-whole');
    for (i = 0; i < whole.length; ++i)
        whole[i].classList.remove('orvek-screen-whole');

    function headingRowToHead(table) {
        if (table.tHead || table.rows.length < 2)
            return;
        var first = table.rows[0];
        for (var c = 0; c < first.cells.length; ++c) {
            if (first.cells[c].tagName !== 'TH')
                return;
        }
        var head = doc.createElement('thead');
        table.insertBefore(head, table.firstChild);
        head.appendChild(first);
    }

    function smallestTextPx() {
        var smallest = 0;
        var all = body.getElementsByTagName('*');
        for (var i = 0; i < all.length; ++i) {
            var el = all[i];
            var hasText = false;
            for (var n = el.firstChild; n; n = n.nextSibling) {
                if (n.nodeType === 3 && n.nodeValue.trim() !== '') {
                    hasText = true;
                    break;
                }
            }
            if (!hasText || el.getClientRects().length === 0)
                continue;
            var px = parseFloat(getComputedStyle(el).fontSize) || 0;
            if (px > 0 && (smallest === 0 || px < smallest))
                smallest = px;
        }
        return smallest;
    }

    // Widths of the table's columns, or null when cells span columns or rows.
    function columnWidths(table) {
        var widths = [];
        for (var r = 0; r < table.rows.length; ++r) {
            var cells = table.rows[r].cells;
            for (var c = 0; c < cells.length; ++c) {
                if (cells[c].colSpan > 1 || cells[c].rowSpan > 1)
                    return null;
                widths[c] = Math.max(widths[c] || 0, cells[c].getBoundingClientRect().width);
            }
        }
        return widths;
    }

    // Columns per rack column: the shortest period the headings repeat with.
    function headingPeriod(table, count) {
        var head = table.rows[0];
        if (!head || head.cells.length !== count)
            return 0;
        for (var p = 1; p < count; ++p) {
            if (count % p !== 0)
                continue;
            var repeats = true;
            for (var c = p; c < count && repeats; ++c)
                repeats = head.cells[c].textContent === head.cells[c % p].textContent;
            if (repeats)
                return p;
        }
        return 0;
    }

    // Column groups that each fit `room`: arrays of column numbers.
    function columnGroups(widths, period, room) {
        var unit = period > 0 ? period : 1;
        var kept = period > 0 ? [] : [0];
        var keptWidth = period > 0 ? 0 : widths[0];
        var groups = [];
        var group = kept.slice();
        var used = keptWidth;
        for (var start = period > 0 ? 0 : 1; start < widths.length; start += unit) {
            var unitWidth = 0;
            for (var c = start; c < start + unit && c < widths.length; ++c)
                unitWidth += widths[c];
            if (group.length > kept.length && used + unitWidth > room) {
                groups.push(group);
                group = kept.slice();
                used = keptWidth;
            }
            for (c = start; c < start + unit && c < widths.length; ++c)
                group.push(c);
            used += unitWidth;
        }
        if (group.length > kept.length)
            groups.push(group);
        return groups;
    }

    function tableOfColumns(table, columns) {
        var copy = table.cloneNode(false);
        copy.removeAttribute('id');
        copy.classList.add('orvek-print-part');
        for (var s = table.firstElementChild; s; s = s.nextElementSibling) {
            var isRow = s.tagName === 'TR';
            var section = isRow ? copy : copy.appendChild(s.cloneNode(false));
            var rows = isRow ? [s] : s.rows || [];
            for (var r = 0; r < rows.length; ++r) {
                var row = section.appendChild(rows[r].cloneNode(false));
                for (var c = 0; c < columns.length; ++c) {
                    var cell = rows[r].cells[columns[c]];
                    if (cell)
                        row.appendChild(cell.cloneNode(true));
                }
            }
            if (!isRow && !rows.length)
                section.innerHTML = s.innerHTML;
        }
        return copy;
    }

    var tables = body.getElementsByTagName('table');
    var list = [];
    for (i = 0; i < tables.length; ++i)
        list.push(tables[i]);
    list.forEach(headingRowToHead);

    var saved = root.style.width;
    root.style.width = width + 'px';
    var px = smallestTextPx();
    var smallestZoom = px > 0 ? Math.min(1, smallestPt * 96 / 72 / px) : 1;
    var widest = width / smallestZoom;   // the widest content that still prints large enough
    var right = width;
    var split = [];
    list.forEach(function (table) {
        if (table.parentElement.closest('table'))
            return;
        var box = table.getBoundingClientRect();
        var tableRight = box.right + window.scrollX;
        if (tableRight <= widest) {
            right = Math.max(right, tableRight);
            return;
        }
        var widths = columnWidths(table);
        if (!widths || widths.length < 2) {
            right = Math.max(right, widest);
            return;
        }
        var left = box.left + window.scrollX;
        var groups = columnGroups(widths, headingPeriod(table, widths.length), width - left - 2);
        split.push({table: table, groups: groups});
    });
    var all = body.getElementsByTagName('*');
    for (i = 0; i < all.length; ++i) {
        var el = all[i];
        if (el.tagName === 'TABLE' || el.closest('table'))
            continue;
        var b = el.getBoundingClientRect();
        if (b.width > 0)
            right = Math.max(right, b.right + window.scrollX);
    }
    right += parseFloat(getComputedStyle(body).marginRight) || 0;
    root.style.width = saved;

    split.forEach(function (s) {
        var after = s.table.nextSibling;
        s.groups.forEach(function (columns) {
            s.table.parentNode.insertBefore(tableOfColumns(s.table, columns), after);
        });
        s.table.classList.add('orvek-screen-whole');
    });

    var zoom = Math.max(smallestZoom, Math.min(1, width / right));
    zoom = zoom >= 0.999 ? 1 : Math.floor(zoom * 1000) / 1000;
    var style = doc.createElement('style');
    style.id = 'orvek-print-fit';
    style.textContent = '@media screen { .orvek-print-part { display: none !important; } }\n'
        + '@media print { .orvek-screen-whole { display: none !important; }\n'
        + '  thead { display: table-header-group; }\n'
        + '  tr { break-inside: avoid; }\n'
        + (zoom < 1 ? '  html { zoom: ' + zoom + '; }\n' : '') + '}';
    (doc.head || root).appendChild(style);
    return zoom;
})(%1, %2)
)js";
