// Items the user puts in order by hand: the kit's ordering, which the
// machine list uses too.
export { moveRunner as moveTo, dropRunner as dropOnto, wireOrder as wireReorder } from '../../vendor/brisel-ui/ui.js';
