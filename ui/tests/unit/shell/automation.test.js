import { describe, expect, test } from 'vitest';
import { exposeForAutomation } from '../../../src/lib/shell/automation.js';

describe('stores for the window tests', () => {
  const cases = [
    { name: 'a WebDriver session gets them', webdriver: true, exposed: true },
    { name: 'an ordinary page does not', webdriver: false, exposed: false },
    { name: 'a page without the flag does not', webdriver: undefined, exposed: false },
  ];
  test.each(cases)('$name', ({ webdriver, exposed }) => {
    const target = { navigator: { webdriver } };
    exposeForAutomation(target);
    expect('qvAutomation' in target).toBe(exposed);
    if (!exposed) return;
    target.qvAutomation.write('idList', ['7']);
    expect(target.qvAutomation.read('idList')).toEqual(['7']);
  });
});

describe("the charts' hooks for the page flows and the window tests", () => {
  const hooks = ['qvChartPixel', 'qvChartInfo', 'qvChartData', 'qvNextChartFrame', 'qvDrawChartNow', 'qvUpdateChartNow'];
  test.each([
    { name: 'a WebDriver session gets them', webdriver: true, exposed: true },
    { name: 'an ordinary page does not', webdriver: false, exposed: false },
  ])('$name', ({ webdriver, exposed }) => {
    const target = { navigator: { webdriver } };
    exposeForAutomation(target);
    expect(hooks.filter((name) => typeof target[name] === 'function')).toEqual(exposed ? hooks : []);
    if (!exposed) return;
    // No chart of that name: no answer, nothing drawn.
    expect([target.qvChartInfo('none'), target.qvChartPixel('none', 0), target.qvChartData('none', 'ACT'), target.qvDrawChartNow('none', true), target.qvUpdateChartNow('none')]).toEqual([
      null,
      null,
      null,
      false,
      false,
    ]);
  });
});
