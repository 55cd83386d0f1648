// Plays scripted animation scenarios through three.js r182's AnimationMixer and prints what it produced after
// every update: the animated values of the nodes, each action's time, flags and effective weight and time scale,
// and the events sent. It also samples three's interpolants (step, linear, smooth, slerp) on a few tracks. The
// C++ test runs the same scripts through its mixer and compares.
//
// Regenerate the committed reference with:
//   node tests/render/animation_reference.mjs > tests/render/animation_reference.json

import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname( fileURLToPath( import.meta.url ) );
const threeSrc = path.join( here, '..', '..', 'third_party_npm', 'node_modules', 'three', 'src' );
const THREE = await import( pathToFileURL( path.join( threeSrc, 'Three.Core.js' ) ).href );

const trackClasses = {
	number: THREE.NumberKeyframeTrack, vector: THREE.VectorKeyframeTrack, quaternion: THREE.QuaternionKeyframeTrack,
	bool: THREE.BooleanKeyframeTrack,
};
const interpolations = { discrete: THREE.InterpolateDiscrete, linear: THREE.InterpolateLinear, smooth: THREE.InterpolateSmooth };
const loops = { once: THREE.LoopOnce, repeat: THREE.LoopRepeat, pingpong: THREE.LoopPingPong };

const q90z = [ 0, 0, Math.SQRT1_2, Math.SQRT1_2 ];
const q180x = [ 1, 0, 0, 0 ];

// --- Interpolant samples ---
const interpolantCases = [
	{ name: 'linear', type: 'number', interpolation: 'linear', times: [ 0, 1, 2 ], values: [ 0, 10, 30 ] },
	{ name: 'step', type: 'number', interpolation: 'discrete', times: [ 0, 1, 2 ], values: [ 0, 10, 30 ] },
	{ name: 'smooth', type: 'number', interpolation: 'smooth', times: [ 0, 0.5, 2, 3 ], values: [ 0, 4, -1, 2 ] },
	{ name: 'vector', type: 'vector', interpolation: 'linear', times: [ 0, 0.1, 0.7 ], values: [ 1, 2, 3, -1, 0, 5, 0.5, 0.25, 0.125 ] },
	{ name: 'slerp', type: 'quaternion', interpolation: 'linear', times: [ 0, 1, 3 ], values: [ 0, 0, 0, 1, ...q90z, ...q180x ] },
	{ name: 'slerp shortest way', type: 'quaternion', interpolation: 'linear', times: [ 0, 1 ], values: [ 0, 0, 0, 1, ...q90z.map( ( v ) => - v ) ] },
	{ name: 'bool', type: 'bool', interpolation: 'discrete', times: [ 0, 0.5, 1 ], values: [ true, false, true ] },
];
const samples = [ - 0.5, 0, 0.05, 0.25, 0.5, 0.75, 1, 1.2, 1.5, 2, 2.5, 3, 4 ];
const interpolants = interpolantCases.map( ( c ) => {
	const track = new trackClasses[ c.type ]( 'x.' + ( c.type === 'quaternion' ? 'quaternion' : 'position' ), c.times, c.values, interpolations[ c.interpolation ] );
	const interpolant = track.createInterpolant();
	return { ...c, samples, results: samples.map( ( t ) => Array.from( interpolant.evaluate( t ) ).map( Number ) ) };
} );

// --- Mixer scenarios ---
const vec = ( name, times, values, interpolation = 'linear' ) => ( { type: 'vector', name, times, values, interpolation } );
const clip = ( name, tracks, extra = {} ) => ( { name, duration: - 1, tracks, ...extra } );

const moveA = clip( 'moveA', [ vec( 'a.position', [ 0, 1, 2 ], [ 0, 0, 0, 1, 2, 3, 4, 0, - 2 ] ) ] );
const turnA = clip( 'turnA', [ { type: 'quaternion', name: 'a.quaternion', times: [ 0, 2 ], values: [ 0, 0, 0, 1, ...q90z ], interpolation: 'linear' } ] );
const liftA = clip( 'liftA', [ vec( 'a.position', [ 0, 1 ], [ 0, 5, 0, 0, 7, 0 ] ), vec( 'a.scale', [ 0, 1 ], [ 2, 2, 2, 1, 3, 1 ] ) ] );
const wave = clip( 'wave', [ vec( 'b.position', [ 0, 0.5, 1.5, 2 ], [ 0, 0, 0, 1, 1, 0, - 1, 2, 0, 0, 0, 1 ], 'smooth' ) ] );
const faces = clip( 'faces', [
	{ type: 'number', name: 'm.morphTargetInfluences[smile]', times: [ 0, 1 ], values: [ 0, 1 ], interpolation: 'linear' },
	{ type: 'number', name: 'm.morphTargetInfluences[1]', times: [ 0, 1 ], values: [ 1, 0.5 ], interpolation: 'linear' },
	{ type: 'bool', name: 'b.visible', times: [ 0, 0.5 ], values: [ true, false ], interpolation: 'discrete' },
] );
const allFaces = clip( 'allFaces', [ { type: 'number', name: 'm.morphTargetInfluences', times: [ 0, 2 ], values: [ 0, 0, 0.5, 1 ], interpolation: 'linear' } ] );
const bump = clip( 'bump', [ vec( 'a.position', [ 0, 1 ], [ 0, 0, 0, 0, 0, 2 ] ) ], { additive: true } );
const bones = clip( 'bones', [ vec( '.bones[hand].position', [ 0, 1 ], [ 0, 0, 0, 3, 0, 0 ] ) ] );

const update = ( dt ) => ( { op: 'update', dt } );
const repeatUpdates = ( dt, n ) => Array.from( { length: n }, () => update( dt ) );

const scenarios = [
	{ name: 'repeat wraps and sends loop events', clips: [ moveA ], steps: [
		{ op: 'play', action: 0 }, ...repeatUpdates( 0.3, 9 ), update( 4.1 ) ] },
	{ name: 'repeat with a count finishes and lets go', clips: [ moveA ], steps: [
		{ op: 'setLoop', action: 0, mode: 'repeat', repetitions: 2 }, { op: 'play', action: 0 }, ...repeatUpdates( 0.7, 8 ) ] },
	{ name: 'once without clamping returns to the original value', clips: [ moveA ], steps: [
		{ op: 'setLoop', action: 0, mode: 'once', repetitions: 1 }, { op: 'play', action: 0 }, ...repeatUpdates( 0.6, 5 ) ] },
	{ name: 'once clamped holds the last pose, then plays backwards', clips: [ moveA ], steps: [
		{ op: 'setLoop', action: 0, mode: 'once', repetitions: 1 }, { op: 'set', action: 0, field: 'clampWhenFinished', value: true },
		{ op: 'play', action: 0 }, ...repeatUpdates( 0.6, 5 ),
		{ op: 'set', action: 0, field: 'timeScale', value: - 1 }, { op: 'set', action: 0, field: 'paused', value: false },
		...repeatUpdates( 0.6, 5 ) ] },
	{ name: 'ping-pong with smooth interpolation', clips: [ wave ], steps: [
		{ op: 'setLoop', action: 0, mode: 'pingpong', repetitions: 3 }, { op: 'play', action: 0 }, ...repeatUpdates( 0.35, 20 ) ] },
	{ name: 'weights blend and all zero restores the original', clips: [ moveA, liftA, turnA ], setup: { a: { position: [ 9, 9, 9 ] } }, steps: [
		{ op: 'set', action: 0, field: 'weight', value: 0.25 }, { op: 'set', action: 1, field: 'weight', value: 0.75 },
		{ op: 'play', action: 0 }, { op: 'play', action: 1 }, { op: 'play', action: 2 }, update( 0.5 ), update( 0.25 ),
		{ op: 'setEffectiveWeight', action: 1, value: 0.5 }, update( 0.25 ),
		{ op: 'setEffectiveWeight', action: 0, value: 0 }, { op: 'setEffectiveWeight', action: 1, value: 0 },
		{ op: 'setEffectiveWeight', action: 2, value: 0 }, update( 0.25 ), update( 0.25 ),
		{ op: 'setEffectiveWeight', action: 2, value: 0.5 }, update( 0.5 ),
		{ op: 'stop', action: 2 }, update( 0.1 ) ] },
	{ name: 'fades, cross-fades with warping, halting', clips: [ moveA, liftA ], steps: [
		{ op: 'play', action: 0 }, { op: 'fadeIn', action: 0, duration: 1 }, ...repeatUpdates( 0.3, 4 ),
		{ op: 'play', action: 1 }, { op: 'crossFadeFrom', action: 1, from: 0, duration: 0.8, warp: true }, ...repeatUpdates( 0.3, 4 ),
		{ op: 'halt', action: 1, duration: 0.5 }, ...repeatUpdates( 0.2, 4 ), { op: 'fadeOut', action: 1, duration: 0.4 }, ...repeatUpdates( 0.2, 3 ) ] },
	{ name: 'time scales, scheduled start and setTime', clips: [ moveA, liftA ], steps: [
		{ op: 'mixerTimeScale', value: 2 }, { op: 'play', action: 0 }, { op: 'startAt', action: 1, time: 0.9 }, { op: 'play', action: 1 },
		{ op: 'setEffectiveTimeScale', action: 0, value: 0.5 }, ...repeatUpdates( 0.2, 4 ), { op: 'warp', action: 0, start: 1, end: 3, duration: 1 },
		...repeatUpdates( 0.25, 3 ), { op: 'setTime', time: 1.3 }, update( - 0.4 ) ] },
	{ name: 'morph influences by name and whole, booleans', clips: [ faces, allFaces ], steps: [
		{ op: 'play', action: 0 }, ...repeatUpdates( 0.3, 3 ), { op: 'stop', action: 0 }, update( 0 ),
		{ op: 'play', action: 1 }, update( 0.5 ), update( 1 ) ] },
	{ name: 'additive clip adds on top of a normal one', clips: [ moveA, bump ], steps: [
		{ op: 'play', action: 0 }, { op: 'play', action: 1 }, { op: 'set', action: 1, field: 'weight', value: 0.5 }, update( 0.5 ), update( 0.25 ) ] },
	{ name: 'bones of the root skeleton', clips: [ bones ], rootIsSkinned: true, steps: [
		{ op: 'play', action: 0 }, update( 0.5 ), update( 0.25 ) ] },
	{ name: 'reset and replay', clips: [ moveA ], steps: [
		{ op: 'setLoop', action: 0, mode: 'once', repetitions: 1 }, { op: 'play', action: 0 }, update( 1.5 ), update( 1 ),
		{ op: 'reset', action: 0 }, update( 0.5 ), { op: 'stop', action: 0 }, update( 0.5 ) ] },
];

function buildScene( scenario ) {
	const geometry = new THREE.BufferGeometry();
	geometry.setAttribute( 'position', new THREE.Float32BufferAttribute( [ 0, 0, 0 ], 3 ) );
	const smile = new THREE.Float32BufferAttribute( [ 0, 1, 0 ], 3 );
	smile.name = 'smile';
	const frown = new THREE.Float32BufferAttribute( [ 0, - 1, 0 ], 3 );
	frown.name = 'frown';
	geometry.morphAttributes.position = [ smile, frown ];
	let root;
	const hand = new THREE.Bone();
	hand.name = 'hand';
	if ( scenario.rootIsSkinned ) {
		root = new THREE.SkinnedMesh( geometry, new THREE.MeshBasicMaterial() );
		root.add( hand );
		root.bind( new THREE.Skeleton( [ hand ] ) );
	} else {
		root = new THREE.Group();
	}
	root.name = 'root';
	const a = new THREE.Object3D(); a.name = 'a';
	const b = new THREE.Object3D(); b.name = 'b';
	const m = new THREE.Mesh( geometry, new THREE.MeshBasicMaterial() ); m.name = 'm';
	root.add( a, b, m );
	for ( const [ name, values ] of Object.entries( scenario.setup || {} ) ) {
		const node = root.getObjectByName( name );
		if ( values.position ) node.position.fromArray( values.position );
	}
	return { root, nodes: { a, b, m, hand } };
}

function makeClip( c ) {
	const tracks = c.tracks.map( ( t ) => new trackClasses[ t.type ]( t.name, t.times, t.values, interpolations[ t.interpolation ] ) );
	return new THREE.AnimationClip( c.name, c.duration, tracks, c.additive ? THREE.AdditiveAnimationBlendMode : THREE.NormalAnimationBlendMode );
}

const round = ( v ) => Number( v );
const scenarioResults = scenarios.map( ( scenario ) => {
	const { root, nodes } = buildScene( scenario );
	const mixer = new THREE.AnimationMixer( root );
	const actions = scenario.clips.map( ( c ) => mixer.clipAction( makeClip( c ) ) );
	let events = [];
	mixer.addEventListener( 'finished', ( e ) => events.push( { type: 'finished', action: actions.indexOf( e.action ), direction: e.direction } ) );
	mixer.addEventListener( 'loop', ( e ) => events.push( { type: 'loop', action: actions.indexOf( e.action ), loopDelta: e.loopDelta } ) );
	const records = [];
	const record = () => {
		records.push( {
			a: { position: nodes.a.position.toArray(), quaternion: nodes.a.quaternion.toArray(), scale: nodes.a.scale.toArray() },
			b: { position: nodes.b.position.toArray(), visible: nodes.b.visible },
			m: { influences: nodes.m.morphTargetInfluences.slice() },
			hand: { position: nodes.hand.position.toArray() },
			mixerTime: mixer.time,
			actions: actions.map( ( x ) => ( { time: x.time, enabled: x.enabled, paused: x.paused, running: x.isRunning(),
				weight: x.getEffectiveWeight(), timeScale: x.getEffectiveTimeScale() } ) ),
			events,
		} );
		events = [];
	};
	for ( const step of scenario.steps ) {
		const action = actions[ step.action ];
		switch ( step.op ) {
			case 'play': action.play(); break;
			case 'stop': action.stop(); break;
			case 'reset': action.reset(); break;
			case 'setLoop': action.setLoop( loops[ step.mode ], step.repetitions ); break;
			case 'set': action[ step.field ] = step.value; break;
			case 'setEffectiveWeight': action.setEffectiveWeight( step.value ); break;
			case 'setEffectiveTimeScale': action.setEffectiveTimeScale( step.value ); break;
			case 'fadeIn': action.fadeIn( step.duration ); break;
			case 'fadeOut': action.fadeOut( step.duration ); break;
			case 'crossFadeFrom': action.crossFadeFrom( actions[ step.from ], step.duration, step.warp ); break;
			case 'halt': action.halt( step.duration ); break;
			case 'warp': action.warp( step.start, step.end, step.duration ); break;
			case 'startAt': action.startAt( step.time ); break;
			case 'mixerTimeScale': mixer.timeScale = step.value; break;
			case 'setTime': mixer.setTime( step.time ); record(); break;
			case 'update': mixer.update( step.dt ); record(); break;
			default: throw new Error( 'unknown op ' + step.op );
		}
	}
	return { ...scenario, records };
} );

process.stdout.write( JSON.stringify( { interpolants, scenarios: scenarioResults }, ( k, v ) => ( typeof v === 'number' ? round( v ) : v ), 1 ) + '\n' );
