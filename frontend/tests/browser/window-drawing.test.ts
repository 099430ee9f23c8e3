// What is drawn reads at a glance in both themes: whole placeholders, banners that keep their
// width, no native tooltips left behind, switches that tell on from off.
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';

import { close, screenshot, useBrowser } from './support/browser';
import { keyState, openApp, settle, withTheme } from './support/app-page';
import { openScreens } from './support/screens';

useBrowser();

let page: Page | undefined;
afterEach(async () => {
  if (page) await close(page);
  page = undefined;
});

const themes = ['dark', 'light'] as const;
type Theme = (typeof themes)[number];
const keyIn = (theme: Theme) => withTheme(keyState(), theme);

type Rgb = [number, number, number];

function rgbOf(css: string): Rgb {
  const [r, g, b] = (css.match(/\d+(\.\d+)?/g) ?? []).map(Number);
  return [r, g, b];
}

function luminance([r, g, b]: Rgb): number {
  const linear = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

function contrast(a: Rgb, b: Rgb): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// The colours of a switch as drawn: its track (fill, or the ring's colour when unfilled), its
// knob, and the card it sits on.
function switchColours(p: Page, checked: boolean) {
  return p
    .locator(`.card .toggle[aria-checked="${checked}"]:not(:disabled)`)
    .first()
    .evaluate((el) => {
      const style = getComputedStyle(el);
      const filled = style.backgroundColor !== 'rgba(0, 0, 0, 0)';
      return {
        track: filled ? style.backgroundColor : style.boxShadow,
        knob: getComputedStyle(el.querySelector('.knob')!).backgroundColor,
        ground: getComputedStyle(el.closest('.card')!).backgroundColor,
      };
    });
}

describe.each(themes)('the %s theme', (theme) => {
  it('the bypass list field shows its whole placeholder', async () => {
    page = await openScreens({}, { theme, screen: 'apps' });
    const field = page.getByRole('textbox', { name: 'Имя программы' });
    const fits = await field.evaluate((el) => {
      const input = el as HTMLInputElement;
      const style = getComputedStyle(input);
      const context = document.createElement('canvas').getContext('2d')!;
      context.font = `${style.fontSize} ${style.fontFamily}`;
      const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return context.measureText(input.placeholder).width <= room;
    });
    expect(fits).toBe(true);
    await screenshot(page, `apps-field-${theme}`);
  });

  it('the device-limit banner keeps its width and puts its action under the text', async () => {
    page = await openApp({ state: keyIn(theme) });
    await settle(page, 'refresh_sub', { error: 'sub_notice: 5 из 5' });
    const banner = page.locator('.banner-devices');
    await banner.waitFor();
    const text = (await banner.locator('.banner-text').boundingBox())!;
    const chip = (await banner.locator('.chip').boundingBox())!;
    const whole = (await banner.boundingBox())!;
    expect(chip.y).toBeGreaterThanOrEqual(text.y + text.height);
    expect(text.width).toBeGreaterThan(whole.width * 0.7);
    expect(whole.height).toBeLessThan(200);
    await screenshot(page, `home-issue-devices-long-${theme}`);
  });

  it('a short banner keeps its action beside the text', async () => {
    page = await openApp({ state: keyIn(theme), script: { answers: { connect: { error: 'no_server' } } } });
    await page.locator('button.power').click();
    const banner = page.locator('.banner-server');
    await banner.waitFor();
    const text = (await banner.locator('.banner-text').boundingBox())!;
    const chip = (await banner.locator('.chip').boundingBox())!;
    expect(chip.x).toBeGreaterThanOrEqual(text.x + text.width);
  });

  it('leaves no native tooltip behind a press: buttons are named without one', async () => {
    page = await openApp({ state: keyIn(theme) });
    await page.locator('.nav').getByRole('button', { name: 'Настройки' }).click();
    await page.getByRole('button', { name: /Приложения без VPN/ }).click();
    await page.getByRole('button', { name: 'Назад' }).waitFor();
    for (const name of ['Свернуть', 'Скрыть в трей', 'Назад']) {
      const control = page.getByRole('button', { name, exact: true });
      expect(await control.getAttribute('aria-label')).toBe(name);
      expect(await control.getAttribute('title')).toBeNull();
    }
  });

  it('a switch reads at a glance: its track stands out from the card, on and off differ in more than a shade', async () => {
    page = await openScreens({}, { theme, screen: 'settings' });
    const on = await switchColours(page, true);
    const off = await switchColours(page, false);
    expect(contrast(rgbOf(on.track), rgbOf(on.ground))).toBeGreaterThanOrEqual(3);
    expect(contrast(rgbOf(off.track), rgbOf(off.ground))).toBeGreaterThanOrEqual(3);
    expect(contrast(rgbOf(on.knob), rgbOf(off.knob))).toBeGreaterThanOrEqual(3);
    await screenshot(page, `settings-switches-${theme}`);
  });
});
