// The real window from its start to the page's first command answered: the
// figure of the placeholder page that the start-up of the real page is
// measured beside. One fresh application process per launch.
import { startDriver, timeLaunch } from './window.mjs';

export const description = 'real window: start to first command answered';

export async function run({ runs = 20 } = {}) {
  const driver = await startDriver();
  try {
    // The first start creates the data folder and the web view's data.
    await timeLaunch(driver, 'qv:first-answer');
    const times = [];
    for (let i = 0; i < runs; i++) times.push(await timeLaunch(driver, 'qv:first-answer'));
    return { unit: 'ms', samples: times };
  } finally {
    driver.stop();
  }
}
