// Stable u32 ids for three.js objects: the same object keeps its id for the life of the sync.
export class Ids {
  constructor() {
    this.ids = new WeakMap();
    this.next = 1;
  }

  of(object) {
    let id = this.ids.get(object);
    if (id === undefined) {
      id = this.next++;
      this.ids.set(object, id);
    }
    return id;
  }
}
