// The page with its shared stores put on the window, for flows that need a
// state this page cannot reach by itself yet (a busy request, a record ID
// list): the same modules and components, one handle more.
import * as stores from '../../../src/lib/stores.js';
import '../../../src/main.js';

window.__qvStores = stores;
