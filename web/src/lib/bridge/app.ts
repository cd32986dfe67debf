import { shellCall } from './core';

export const getVersion = () => shellCall<string>('app', 'version');
export const getName = () => shellCall<string>('app', 'name');
