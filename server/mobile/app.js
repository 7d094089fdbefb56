// The phone page's behaviour: pull down to refresh the list, material search and the
// customer's signature pad on the settlement form. No inline script: everything is wired here.
'use strict';

(function () {
  function pullToRefresh() {
    var list = document.getElementById('orders');
    if (!list) return;
    var startY = null;
    window.addEventListener('touchstart', function (e) {
      startY = window.scrollY === 0 ? e.touches[0].clientY : null;
    }, { passive: true });
    window.addEventListener('touchmove', function (e) {
      if (startY !== null && e.touches[0].clientY - startY > 80) document.body.classList.add('pulling');
    }, { passive: true });
    window.addEventListener('touchend', function () {
      if (document.body.classList.contains('pulling')) window.location.reload();
      startY = null;
    });
  }

  // Chosen materials: name -> quantity input.
  function materials(form) {
    var search = document.getElementById('search');
    var results = document.getElementById('results');
    var chosen = document.getElementById('chosen');
    var timer = null;
    var asked = 0;

    function add(name) {
      var rows = chosen.querySelectorAll('li');
      for (var i = 0; i < rows.length; i++) {
        if (rows[i].dataset.name === name) {
          var q = rows[i].querySelector('input');
          q.value = String((parseFloat(q.value) || 0) + 1);
          return;
        }
      }
      var li = document.createElement('li');
      li.dataset.name = name;
      var label = document.createElement('span');
      label.className = 'name';
      label.textContent = name;
      var qty = document.createElement('input');
      qty.type = 'text';
      qty.inputMode = 'decimal';
      qty.maxLength = 8;
      qty.value = '1';
      qty.setAttribute('aria-label', name + ' 数量');
      var remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = '×';
      remove.setAttribute('aria-label', '去掉 ' + name);
      remove.addEventListener('click', function () { chosen.removeChild(li); });
      li.appendChild(label);
      li.appendChild(qty);
      li.appendChild(remove);
      chosen.appendChild(li);
    }

    function show(items) {
      results.textContent = '';
      items.forEach(function (item) {
        var li = document.createElement('li');
        var b = document.createElement('button');
        b.type = 'button';
        b.textContent = item.name;
        var small = document.createElement('small');
        small.textContent = item.initials;
        b.appendChild(small);
        b.addEventListener('click', function () {
          add(item.name);
          results.textContent = '';
          search.value = '';
        });
        li.appendChild(b);
        results.appendChild(li);
      });
    }

    function ask() {
      var mine = ++asked;
      var q = search.value.trim();
      if (!q) { results.textContent = ''; return; }
      fetch('/m/consumables?q=' + encodeURIComponent(q), { credentials: 'same-origin' })
        .then(function (r) { return r.ok ? r.json() : []; })
        .then(function (items) { if (mine === asked) show(items); })
        .catch(function () {});
    }

    search.addEventListener('input', function () {
      clearTimeout(timer);
      timer = setTimeout(ask, 250);
    });
    search.addEventListener('keydown', function (e) {
      if (e.key === 'Enter') { e.preventDefault(); ask(); }
    });

    return function collect() {
      var lines = [];
      var rows = chosen.querySelectorAll('li');
      for (var i = 0; i < rows.length; i++) {
        var q = rows[i].querySelector('input').value.trim();
        if (!/^\d+(\.\d+)?$/.test(q) || parseFloat(q) <= 0) return { error: '数量不对：' + rows[i].dataset.name };
        lines.push(rows[i].dataset.name + '\t' + q);
      }
      return { text: lines.join('\n') };
    };
  }

  // Strokes in thousandths of the pad's width and height: "x,y;x,y|x,y;...".
  function signaturePad() {
    var canvas = document.getElementById('pad');
    var strokes = [];
    var current = null;
    var points = 0;
    var ctx = canvas.getContext('2d');

    function fit() {
      var ratio = window.devicePixelRatio || 1;
      canvas.width = Math.round(canvas.clientWidth * ratio);
      canvas.height = Math.round(canvas.clientHeight * ratio);
      redraw();
    }
    function redraw() {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.lineWidth = 3 * (window.devicePixelRatio || 1);
      ctx.lineCap = 'round';
      ctx.lineJoin = 'round';
      ctx.strokeStyle = '#111';
      strokes.forEach(function (s) {
        ctx.beginPath();
        s.forEach(function (p, i) {
          var x = p[0] / 1000 * canvas.width, y = p[1] / 1000 * canvas.height;
          if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
        });
        ctx.stroke();
      });
    }
    function at(e) {
      var r = canvas.getBoundingClientRect();
      var x = Math.round((e.clientX - r.left) / r.width * 1000);
      var y = Math.round((e.clientY - r.top) / r.height * 1000);
      return [Math.min(1000, Math.max(0, x)), Math.min(1000, Math.max(0, y))];
    }
    canvas.addEventListener('pointerdown', function (e) {
      e.preventDefault();
      if (points >= 2900) return;
      canvas.setPointerCapture(e.pointerId);
      current = [at(e)];
      strokes.push(current);
      points++;
      redraw();
    });
    canvas.addEventListener('pointermove', function (e) {
      if (!current || points >= 2900) return;
      var p = at(e), last = current[current.length - 1];
      if (Math.abs(p[0] - last[0]) + Math.abs(p[1] - last[1]) < 6) return;
      current.push(p);
      points++;
      redraw();
    });
    function end() { current = null; }
    canvas.addEventListener('pointerup', end);
    canvas.addEventListener('pointercancel', end);
    document.getElementById('clear').addEventListener('click', function () {
      strokes = [];
      points = 0;
      redraw();
    });
    window.addEventListener('resize', fit);
    fit();

    return function text() {
      var drawn = strokes.some(function (s) { return s.length > 1; });
      if (!drawn) return '';
      return strokes.map(function (s) { return s.map(function (p) { return p[0] + ',' + p[1]; }).join(';'); }).join('|');
    };
  }

  function settlement() {
    var form = document.getElementById('settle-form');
    if (!form) return;
    var collect = materials(form);
    var signature = signaturePad();
    var error = document.getElementById('error');
    // The reminder goes once the customer starts to sign (or the list changes).
    document.getElementById('pad').addEventListener('pointerdown', function () { error.hidden = true; });
    form.addEventListener('submit', function (e) {
      var m = collect();
      var s = signature();
      var problem = m.error || (s ? '' : '请客户在上面签字');
      if (problem) {
        e.preventDefault();
        error.textContent = problem;
        error.hidden = false;
        return;
      }
      document.getElementById('materials').value = m.text;
      document.getElementById('strokes').value = s;
      document.getElementById('submit').disabled = true;
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    pullToRefresh();
    settlement();
  });
})();
