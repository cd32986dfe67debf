// Runs once, at build time, for the page's one HTML file (the static fallback).
import type { Handle } from '@sveltejs/kit';
import { scriptsAfterFirstFrame } from '$lib/shell_ui/boot_page';

export const handle: Handle = ({ event, resolve }) => resolve(event, { transformPageChunk: ({ html }) => scriptsAfterFirstFrame(html) });
