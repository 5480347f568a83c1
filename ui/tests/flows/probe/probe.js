// The page with its shared stores and its two views put on the window, for
// flows that need a state this page cannot reach by itself yet (a busy
// request, a record ID list) or read what a view holds (its loaded record):
// the same modules and components, two handles more.
import * as stores from '../../../src/lib/stores.js';
import { actView } from '../../../src/lib/act/actions.js';
import { ecgView } from '../../../src/lib/ecg/actions.js';
import '../../../src/main.js';

window.__qvStores = stores;
window.__qvViews = { ecgView, actView };
