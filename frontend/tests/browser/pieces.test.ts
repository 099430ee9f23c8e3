import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { close, open, screenshot, style, useBrowser } from './support/browser';

useBrowser();

const COUNTRIES = 'AE AT CH DE EE ES FI FR GB IT JP KZ LT LV NL PL RU SE TR US'.split(' ');

let page: Page;
beforeAll(async () => {
  page = await open('gallery/', { initScript: null });
});
afterAll(async () => {
  await close(page);
});

const flag = (code: string) => page.locator(`.gallery-flag[data-code="${code}"] .flag`);

describe('flags', () => {
  it.each(COUNTRIES)('%s is its own 3:2 picture, given as an SVG data URL', async (code) => {
    const picture = await flag(code).evaluate(async (el) => {
      const url = /^url\("(.*)"\)$/.exec(getComputedStyle(el).backgroundImage)?.[1] ?? '';
      const image = new Image();
      image.src = url;
      await image.decode();
      const box = el.getBoundingClientRect();
      return { url, natural: [image.naturalWidth, image.naturalHeight], shown: [box.width, box.height] };
    });
    expect(picture.url.startsWith('data:image/svg+xml;charset=utf-8,%3Csvg')).toBe(true);
    expect(picture.natural).toEqual([30, 20]);
    expect(picture.shown[0]).toBe(28);
    expect(picture.shown[1]).toBeCloseTo(28 * (2 / 3), 1);
    expect(await flag(code).locator('img, svg').count()).toBe(0);
  });

  it('draws each country differently', async () => {
    const pictures = await page
      .locator('.gallery-flag .flag-country')
      .evaluateAll((els) => els.map((el) => getComputedStyle(el).backgroundImage));
    expect(pictures).toHaveLength(COUNTRIES.length + 1);
    expect(new Set(pictures.slice(0, COUNTRIES.length)).size).toBe(COUNTRIES.length);
  });

  it('marks "auto" as the accent box with the lightning glyph', async () => {
    const box = flag('auto');
    expect(await box.getAttribute('class')).toContain('flag-auto');
    expect(await box.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(184, 204, 250)');
    expect(Number(await box.locator('svg.lucide-zap').getAttribute('width'))).toBeCloseTo(28 * 0.42, 2);
  });

  it.each(['XX', ''])('code "%s" is a neutral box with the globe glyph and no picture', async (code) => {
    const box = flag(code);
    expect(await box.getAttribute('class')).toContain('flag-unknown');
    const look = await box.evaluate((el) => {
      const glyph = getComputedStyle(el, '::before');
      return {
        ground: getComputedStyle(el).backgroundColor,
        picture: getComputedStyle(el).backgroundImage,
        mask: glyph.maskImage || glyph.webkitMaskImage,
        glyph: [parseFloat(glyph.width), parseFloat(glyph.height)],
      };
    });
    expect(look.ground).toBe('rgb(21, 28, 40)');
    expect(look.picture).toBe('none');
    expect(decodeURIComponent(look.mask)).toContain('lucide-globe');
    expect(look.glyph[0]).toBeCloseTo(28 * 0.42, 1);
    expect(look.glyph[1]).toBeCloseTo(28 * 0.42, 1);
  });

  it('scales with the given width', async () => {
    const box = await page.locator('.gallery-flag[data-code="GB-large"] .flag').boundingBox();
    expect(box?.width).toBe(60);
    expect(box?.height).toBe(40);
  });
});

describe('switch', () => {
  const autostart = () => page.getByRole('switch', { name: 'Автозапуск' });

  it('is a switch that Space and a click both turn over', async () => {
    expect(await autostart().getAttribute('aria-checked')).toBe('false');
    await autostart().focus();
    await page.keyboard.press('Space');
    expect(await autostart().getAttribute('aria-checked')).toBe('true');
    await page.keyboard.press('Enter');
    expect(await autostart().getAttribute('aria-checked')).toBe('false');
    await autostart().click();
    expect(await autostart().getAttribute('aria-checked')).toBe('true');
  });

  it('shows the on state in the accent colour and can be disabled', async () => {
    const on = page.getByRole('switch', { name: 'Включён' });
    expect(await on.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(184, 204, 250)');
    const off = page.getByRole('switch', { name: 'Недоступен' });
    expect(await off.isDisabled()).toBe(true);
    const box = await on.boundingBox();
    expect([box?.width, box?.height]).toEqual([40, 22]);
  });
});

describe('power button', () => {
  const power = (state: string) => page.locator(`#power .power.is-${state}`).first();

  it.each([
    ['off', 'Подключить', 'false'],
    ['connecting', 'Отключить', 'true'],
    ['on', 'Отключить', 'false'],
    ['disconnecting', 'Подключить', 'true'],
  ])('while %s it is labelled "%s", busy %s', async (state, label, busy) => {
    expect(await power(state).getAttribute('aria-label')).toBe(label);
    expect(await power(state).getAttribute('aria-busy')).toBe(busy);
  });

  it('has three rings behind a 108 px core in a 196 px round button', async () => {
    const off = power('off');
    expect(await off.locator('circle').evaluateAll((cs) => cs.map((c) => c.getAttribute('r')))).toEqual([
      '96',
      '80',
      '64',
    ]);
    expect((await off.boundingBox())?.width).toBe(196);
    expect((await off.locator('.core').boundingBox())?.width).toBe(108);
    expect(await off.locator('.core').evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(
      'rgb(21, 28, 40)',
    );
  });

  it('lights the core and rings when on', async () => {
    const on = power('on');
    expect(await on.locator('.core').evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(
      'rgb(184, 204, 250)',
    );
    expect(
      await on.locator('circle').evaluateAll((cs) => cs.map((c) => getComputedStyle(c).opacity)),
    ).toEqual(['0.14', '0.26', '0.45']);
  });

  it.each([
    ['connecting', ['0s', '0.35s', '0.7s']],
    ['disconnecting', ['0s', '0s', '0s']],
  ])('pulses its rings inwards while %s', async (state, delays) => {
    const rings = power(state).locator('circle');
    const looks = await rings.evaluateAll((cs) =>
      cs.map((c) => [
        getComputedStyle(c).animationName,
        getComputedStyle(c).animationDuration,
        getComputedStyle(c).animationDelay,
      ]),
    );
    expect(looks).toEqual(delays.map((delay) => ['pulse-in', '1.6s', delay]));
  });

  it('reports presses from the keyboard and none while disabled', async () => {
    const presses = page.locator('#power-presses');
    await power('off').focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Space');
    await expect.poll(() => presses.textContent()).toBe('2');
    const disabled = page.locator('.gallery-disabled .power');
    expect(await disabled.isDisabled()).toBe(true);
    await disabled.click({ force: true });
    expect(await presses.textContent()).toBe('2');
    expect(await style(page, '.gallery-disabled .core', 'opacity')).toBe('0.45');
  });
});

describe('screen area', () => {
  it('a scrolling screen keeps 14 px between blocks, its padding, and scrolls inside itself', async () => {
    const screen = page.locator('#screen .screen');
    const look = await screen.evaluate((el) => {
      const s = getComputedStyle(el);
      return {
        gap: s.rowGap,
        padding: s.padding,
        overflow: s.overflowY,
        scrolls: el.scrollHeight > el.clientHeight,
      };
    });
    expect(look).toEqual({ gap: '14px', padding: '8px 20px 20px', overflow: 'auto', scrolls: true });
    const [first, second] = await screen
      .locator('.card')
      .evaluateAll((cards) => cards.slice(0, 2).map((c) => c.getBoundingClientRect()));
    expect(second.top - first.bottom).toBe(14);
  });

  it('enters with a 0.22 s easing-out animation', async () => {
    const screen = page.locator('#screen .screen');
    expect(
      await screen.evaluate((el) => [
        getComputedStyle(el).animationName,
        getComputedStyle(el).animationDuration,
        getComputedStyle(el).animationTimingFunction,
      ]),
    ).toEqual(['screen-in', '0.22s', 'ease-out']);
  });
});

describe('bars and buttons', () => {
  it.each([
    ['offline', 'rgb(243, 161, 161)'],
    ['expired', 'rgb(242, 199, 138)'],
  ])('the %s banner is an alert tinted by its kind', async (kind, tint) => {
    const banner = page.locator(`.banner-${kind}`);
    expect(await banner.getAttribute('role')).toBe('alert');
    expect(await banner.locator('.banner-icon').evaluate((el) => getComputedStyle(el).color)).toBe(tint);
  });

  it('the update bar is a status with its accent chip', async () => {
    const bar = page.locator('.update-bar');
    expect(await bar.getAttribute('role')).toBe('status');
    expect(await bar.textContent()).toContain('Доступна версия 0.8.0');
    expect(await bar.getByRole('button', { name: 'Обновить' }).getAttribute('class')).toBe('chip accent');
  });

  it('the bottom bar highlights the chosen tab', async () => {
    const tab = (name: string) => page.locator('.nav').getByRole('button', { name });
    expect(await tab('Главная').getAttribute('class')).toBe('on');
    await tab('Настройки').click();
    expect(await tab('Настройки').getAttribute('class')).toBe('on');
    expect(await tab('Главная').getAttribute('class')).toBeNull();
  });

  it('a busy button shows a spinner instead of its label; sizes follow the type scale', async () => {
    const busy = page.locator('#buttons .btn[aria-busy="true"]');
    expect(await busy.locator('.spinner').count()).toBe(1);
    expect((await busy.textContent())?.trim()).toBe('');
    const primary = page.getByRole('button', { name: 'Добавить ключ' });
    expect((await primary.boundingBox())?.height).toBe(44);
    expect(await primary.evaluate((el) => getComputedStyle(el).borderRadius)).toBe('12px');
    const chip = page.getByRole('button', { name: 'Продлить' }).first();
    expect((await chip.boundingBox())?.height).toBe(30);
  });

  it('the back button is labelled and sits in the screen head', async () => {
    const back = page.getByRole('button', { name: 'Назад' });
    expect((await back.boundingBox())?.width).toBe(32);
    await screenshot(page, 'pieces');
  });
});
