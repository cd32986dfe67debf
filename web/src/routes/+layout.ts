// The page renders only inside the window: no server rendering, no prerendering.
export const ssr = false;
export const prerender = false;
