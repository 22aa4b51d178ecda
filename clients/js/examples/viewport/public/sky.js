// The sky of every scene, linear RGB: it lights the path-traced picture, and the page's
// rasterised view shows the same.
export const SKY = [0.35, 0.45, 0.6];
