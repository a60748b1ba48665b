import { test } from 'node:test';
import assert from 'node:assert/strict';
import { planTopbar, rowWidth, LEAVE_ORDER } from '../../web/js/core/topbar-fit.js';

const items = (widths) => LEAVE_ORDER.map((id) => ({ id, w: widths[id] ?? 0, gap: widths[id] ? 4 : 0 }));

test('the top bar plan: what leaves for the menu, in order, and what comes back', () => {
  const shown = items({ logout: 60, 'theme-toggle': 30, 'connections-btn': 30, 'settings-btn': 30 });
  const cases = [
    // [what it is, room, whole row, menu cost, moved]
    ['room for everything', 500, 480, 44, []],
    ['exactly the room', 480, 480, 44, []],
    ['one item makes room', 480, 520, 0, ['logout']],
    ['the menu button costs room too', 480, 510, 44, ['logout', 'theme-toggle']],
    ['the menu button counts once', 480, 500, 44, ['logout']],
    ['never enough room: everything leaves', 10, 900, 0, ['logout', 'theme-toggle', 'connections-btn', 'settings-btn']],
  ];
  for (const [what, avail, needed, menu, want] of cases) {
    assert.deepEqual(planTopbar({ avail, needed, items: shown, menu }), want, what);
  }
  const gaps = items({ logout: 60, 'connections-btn': 30 });
  assert.deepEqual(planTopbar({ avail: 480, needed: 560, items: gaps, menu: 0 }), ['logout', 'connections-btn'], 'a hidden item is skipped');
  // Three left, but the theme toggle, which left second, fits again once
  // the connections button is gone: it comes back, logout stays in the menu.
  const three = items({ logout: 10, 'theme-toggle': 20, 'connections-btn': 60 });
  assert.deepEqual(planTopbar({ avail: 100, needed: 170, items: three, menu: 0 }), ['logout', 'connections-btn']);
  // A single moved item is never put back, even when it would fit again.
  const one = items({ logout: 30 });
  assert.deepEqual(planTopbar({ avail: 100, needed: 101, items: one, menu: 0 }), ['logout']);
});

test('the row width after the move counts the menu button once', () => {
  const m = { needed: 500, menu: 44, items: items({ logout: 60, 'theme-toggle': 30 }) };
  assert.equal(rowWidth(m, []), 500);
  assert.equal(rowWidth(m, ['logout']), 500 + 44 - 64);
  assert.equal(rowWidth(m, ['logout', 'theme-toggle']), 500 + 44 - 64 - 34);
});
