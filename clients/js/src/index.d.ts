// Types of the package's public API.
import { EventEmitter } from 'node:events';

import type { Camera, ColorSpace, DataTexture, Material, Object3D, Scene, ToneMapping } from 'three';
import type { GLTF, GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

export interface Settings {
  bounces?: number;
  samples?: number;
  frameInterval?: number;
  brightest?: number;
  minRoughness?: number;
  transparentBackdrop?: boolean;
  normalMaps?: boolean;
  clearcoat?: boolean;
  alpha?: boolean;
}

export interface RendererOptions {
  /** The quorrin executable; by default QUORRIN_BINARY, the platform package's, or `quorrin` on the PATH. */
  binary?: string;
  args?: string[];
  /** Frames show the denoised picture (quorrin's --denoise). */
  denoise?: boolean;
  settings?: Settings;
  seenRectLights?: boolean;
  onWarning?: (text: string) => void;
}

/** A message sent, as setScene and the update calls return them. */
export interface Sent {
  kind: number;
  id?: number;
}

export interface Frame {
  sequence: number;
  width: number;
  height: number;
  samples: number;
  msPerSample: number;
  /** IEEE halves, RGBA, straight alpha, linear radiance, rows from the top. */
  pixels: Uint16Array;
  /** The edits (setScene and update calls that sent something) this frame surely shows. */
  generation: number;
  /** Whether it shows the newest scene. */
  exact: boolean;
  /** The samples of the finished picture. */
  target: number;
  acknowledged: boolean;
  acknowledge(): void;
  toFloat32(): Float32Array;
}

export type Progress =
  | { phase: 'uploading'; bytes: number; total: number }
  | { phase: 'compiling' }
  | { phase: 'preview' | 'first-sample' | 'sampling'; samples: number; target: number; generation: number; exact: boolean };

export class QuorrinError extends Error {
  status: number | null;
  text: string | null;
}

export class QuorrinRenderer extends EventEmitter {
  constructor(options?: RendererOptions);
  ready: Promise<string>;
  closed: Promise<number>;
  texture: DataTexture | null;
  latest: Frame | null;
  settings: Required<Settings>;
  readonly generation: number;
  setSize(width: number, height: number): void;
  setSettings(settings: Settings): void;
  setScene(scene: Scene | Object3D, camera: Camera): Sent[];
  updateCamera(camera?: Camera): Sent[];
  updateTransforms(objects?: Object3D | Object3D[]): Sent[];
  updateMaterials(materials?: Material | Material[]): Sent[];
  updateLights(): Sent[];
  updateEnvironment(): Sent[];
  restart(): Promise<string>;
  frame(options?: { samples?: number }): Promise<Frame>;
  record(path: string): unknown;
  stopRecording(): void;
  send(kind: number, payload?: Uint8Array): void;
  close(): Promise<number>;
  on(event: 'frame' | 'complete', listener: (frame: Frame) => void): this;
  on(event: 'progress', listener: (progress: Progress) => void): this;
  on(event: 'ready' | 'warning', listener: (text: string) => void): this;
  on(event: 'error', listener: (error: QuorrinError) => void): this;
  on(event: 'exit', listener: (status: number | null) => void): this;
}

export interface PixelsLike {
  width: number;
  height: number;
  pixels: Uint16Array | Float32Array;
}

/** 8-bit sRGB RGBA through the command line's fitted ACES curve; `exposure` as three.js's toneMappingExposure; written into `out` when given. */
export function toneMap(frame: PixelsLike, options?: { exposure?: number; out?: Uint8ClampedArray }): Uint8ClampedArray;
export const threeToneMapping: { readonly toneMapping: ToneMapping; readonly toneMappingExposure: number; readonly outputColorSpace: ColorSpace };
export function encodePng(frame: PixelsLike, options?: { exposure?: number }): Buffer;
export function encodeExr(frame: PixelsLike): Promise<Buffer>;
export function writePicture(path: string, frame: PixelsLike, options?: { exposure?: number }): Promise<void>;

export function loadGltf(path: string, options?: { warn?: (text: string) => void; loader?: GLTFLoader }): Promise<GLTF>;
export function useNodeFiles(loader: GLTFLoader, options?: { warn?: (text: string) => void }): GLTFLoader;
export function decodeImage(bytes: Uint8Array, declaredType?: string): DataTexture;

export function findBinary(env?: Record<string, string | undefined>): string;
export function halvesToFloats(halves: Uint16Array): Float32Array;
export function recordScene(path: string, scene: Scene | Object3D, camera: Camera, options: { width: number; height: number; settings?: Settings; onWarning?: (text: string) => void }): void;

export const Kind: Readonly<Record<string, number>>;
export function frameMessage(kind: number, payload?: Uint8Array): Uint8Array;
export class MessageSplitter {
  push(chunk: Buffer, onMessage: (kind: number, payload: Buffer) => void): void;
}
export function parseFrame(payload: Buffer): { sequence: number; width: number; height: number; samples: number; msPerSample: number; pixels: Uint16Array };

export class SceneSync {
  constructor(options: { send: (kind: number, payload: Uint8Array) => void; warn: (text: string) => void; seenRectLights?: boolean });
  update(scene: Scene | Object3D, camera: Camera, view: { width: number; height: number; settings?: Settings }): Sent[];
  updateCamera(camera: Camera, view: { width: number; height: number }): Sent[];
  updateTransforms(objects?: Object3D | Object3D[]): Sent[];
  updateMaterials(materials?: Material | Material[]): Sent[];
  updateLights(): Sent[];
  updateEnvironment(settings?: Settings): Sent[];
}
export class Recorder {
  constructor(path: string);
  send(kind: number, payload: Uint8Array): void;
  close(): void;
}
export class QuorrinProcess extends EventEmitter {
  constructor(options?: { binary?: string; args?: string[]; env?: Record<string, string | undefined> });
  ready: Promise<string>;
  closed: Promise<number>;
  send(kind: number, payload?: Uint8Array): void;
  acknowledge(sequence: number): void;
  close(): Promise<number>;
  kill(): void;
}
/** Payload encoders for every inbound kind, and their constants. */
export const messages: { readonly [name: string]: any };
