'use strict';
// The day's events, recordings and photos.
(() => {
  function viewLink(day, id, at) {
    return '/view?day=' + encodeURIComponent(day) + '&id=' + id + '&t=' + at;
  }

  function cameraText(n, name) {
    if (name) {
      return name;
    }
    return n > 0 ? '摄像头 ' + n : '摄像头';
  }

  async function show(day) {
    const { body } = await Warden.getJson('/api/recordings?day=' + encodeURIComponent(day));
    const events = document.getElementById('events');
    events.replaceChildren();
    if (body.events.length === 0) {
      events.append(Warden.element('li', 'empty', '这一天没有事件'));
    }
    for (const e of body.events) {
      const item = Warden.element('li', 'event');
      const link = Warden.element('a', '', e.time + '  ' + cameraText(e.camera, e.name) + '  ' +
        Warden.duration(e.seconds));
      link.href = viewLink(day, e.recording, e.at);
      item.append(link);
      events.append(item);
    }
    const recordings = document.getElementById('recordings');
    recordings.replaceChildren();
    if (body.recordings.length === 0) {
      recordings.append(Warden.element('li', 'empty', '这一天没有录像'));
    }
    const strips = [];
    for (const r of body.recordings) {
      const item = Warden.element('li', 'recording');
      const link = Warden.element('a', 'title', r.start + '  ' + cameraText(r.camera, r.name));
      link.href = viewLink(day, r.id, 0);
      const facts = Warden.element('span', 'facts',
        Warden.duration(r.seconds) + ' · ' + Warden.bytes(r.bytes));
      const canvas = Warden.element('canvas', 'strip');
      canvas.width = 300;
      canvas.height = 20;
      item.append(link, facts, canvas);
      recordings.append(item);
      strips.push([canvas, r]);
    }
    for (const [canvas, r] of strips) {
      Warden.drawStrip(canvas, r.strip, r.faces, body.threshold);
    }
    const photos = await Warden.getJson('/api/photos?day=' + encodeURIComponent(day));
    const list = document.getElementById('photos');
    list.replaceChildren();
    if (photos.body.photos.length === 0) {
      list.append(Warden.element('li', 'empty', '这一天没有照片'));
    }
    for (const p of photos.body.photos) {
      const item = Warden.element('li', 'photo');
      const link = Warden.element('a');
      link.href = '/api/photos/' + p.id + '.jpg';
      const img = Warden.element('img');
      img.loading = 'lazy';
      img.src = link.href;
      img.alt = p.time;
      link.append(img, Warden.element('span', '', p.time + ' ' + cameraText(p.camera)));
      item.append(link);
      list.append(item);
    }
  }

  document.addEventListener('DOMContentLoaded', async () => {
    const select = document.getElementById('day');
    const wanted = new URLSearchParams(location.search).get('day');
    const { body } = await Warden.getJson('/api/days');
    const days = body.days.includes(body.today) ? body.days : [body.today, ...body.days];
    for (const day of days) {
      const option = Warden.element('option', '', day);
      option.value = day;
      select.append(option);
    }
    select.value = wanted && days.includes(wanted) ? wanted : body.today;
    select.addEventListener('change', () => {
      history.replaceState(null, '', '?day=' + select.value);
      show(select.value);
    });
    show(select.value);
    // Photos and events of today come in while the page is open.
    setInterval(() => {
      if (!document.hidden && select.value === body.today) {
        show(select.value);
      }
    }, 10000);
  });
})();
