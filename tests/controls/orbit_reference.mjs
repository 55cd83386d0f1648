// Drives three.js r182's own OrbitControls with the player's input records and prints where the camera ends up.
// three's class listens to page events on an element; here a minimal stand-in element and document carry the
// listeners it registers, and each record is turned into the page event it stands for (pointer records into
// mouse pointer events, touch records into touch pointer events, one per changed touch, wheel and key records
// as they are). The C++ test replays the same records and compares.
//
// Regenerate the committed reference with:
//   node tests/controls/orbit_reference.mjs > tests/controls/orbit_reference.json

import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname( fileURLToPath( import.meta.url ) );
const three = path.join( here, '..', '..', 'third_party_npm', 'node_modules', 'three' );
const THREE = await import( pathToFileURL( path.join( three, 'build', 'three.module.js' ) ).href );
const { OrbitControls } = await import( pathToFileURL( path.join( three, 'examples', 'jsm', 'controls', 'OrbitControls.js' ) ).href );

class FakeTarget {

	constructor() {

		this.listeners = {};

	}

	addEventListener( type, listener ) {

		( this.listeners[ type ] ??= [] ).push( listener );

	}

	removeEventListener( type, listener ) {

		const list = this.listeners[ type ] ?? [];
		const i = list.indexOf( listener );
		if ( i >= 0 ) list.splice( i, 1 );

	}

	dispatch( type, event ) {

		for ( const listener of [ ...( this.listeners[ type ] ?? [] ) ] ) listener( event );

	}

}

const down = ( x, y, button ) => ( { type: 'pointerdown', x, y, button } );
const move = ( x, y ) => ( { type: 'pointermove', x, y, movementX: 0, movementY: 0 } );
const up = ( x, y, button ) => ( { type: 'pointerup', x, y, button } );
const wheel = ( deltaY, deltaMode = 0 ) => ( { type: 'wheel', deltaX: 0, deltaY, deltaZ: 0, deltaMode } );
const key = ( type, code, modifiers = {} ) => ( {
	type, altKey: false, code, ctrlKey: false, isComposing: false, key: code, location: 0, metaKey: false,
	repeat: false, shiftKey: false, ...modifiers,
} );
const touch = ( type, touches, changed ) => ( {
	type, altKey: false, metaKey: false, shiftKey: false, ctrlKey: false,
	touches: touches.map( ( [ identifier, x, y ] ) => ( { identifier, x, y, radiusX: 1, radiusY: 1, rotationAngle: 0, force: 1 } ) ),
	changedTouches: changed.map( ( [ identifier, x, y ] ) => ( { identifier, x, y, radiusX: 1, radiusY: 1, rotationAngle: 0, force: 1 } ) ),
} );
const update = { op: 'update' };
const drag = ( button, points ) => [
	down( ...points[ 0 ], button ), ...points.slice( 1 ).map( ( p ) => move( ...p ) ), up( ...points[ points.length - 1 ], button ),
];

const perspective = ( position, extra = {} ) => ( { type: 'perspective', fov: 50, aspect: 16 / 9, near: 0.1, far: 1000, position, ...extra } );
const orthographic = ( position ) => ( { type: 'orthographic', left: - 4, right: 4, top: 2.25, bottom: - 2.25, near: 0.1, far: 100, position } );

const cases = [
	{ name: 'left drag rotates', camera: perspective( [ 3, 2, 5 ] ), target: [ 0, 0.5, 0 ],
		steps: [ ...drag( 0, [ [ 400, 300 ], [ 450, 320 ], [ 480, 290 ], [ 470, 260 ] ] ), update ] },
	{ name: 'rotate speed and polar limits', camera: perspective( [ 0, 3, 6 ] ), target: [ 0, 0, 0 ],
		options: { rotateSpeed: 0.5, minPolarAngle: 0.4, maxPolarAngle: Math.PI / 2 },
		steps: [ ...drag( 0, [ [ 100, 100 ], [ 130, 600 ] ] ), update, ...drag( 0, [ [ 100, 600 ], [ 90, 0 ] ] ), update ] },
	{ name: 'azimuth limits', camera: perspective( [ 2, 1, 5 ] ), target: [ 0, 0, 0 ],
		options: { minAzimuthAngle: - 0.5, maxAzimuthAngle: 0.6 },
		steps: [ ...drag( 0, [ [ 500, 300 ], [ 200, 300 ] ] ), update, ...drag( 0, [ [ 200, 300 ], [ 900, 310 ] ] ), update ] },
	{ name: 'azimuth limits across pi', camera: perspective( [ 0.5, 1, - 5 ] ), target: [ 0, 0, 0 ],
		options: { minAzimuthAngle: 2.5, maxAzimuthAngle: - 2.8 },
		steps: [ ...drag( 0, [ [ 500, 300 ], [ 300, 300 ] ] ), update, ...drag( 0, [ [ 300, 300 ], [ 800, 300 ] ] ), update ] },
	{ name: 'wheel dollies in steps of 0.95 ^ zoomSpeed', camera: perspective( [ 2, 2, 4 ] ), target: [ 0, 0, 0 ],
		options: { zoomSpeed: 1.5 },
		steps: [ wheel( 100 ), wheel( 100 ), update, wheel( - 53 ), wheel( 3, 1 ), wheel( - 0.5, 2 ), update, update ] },
	{ name: 'distance limits', camera: perspective( [ 0, 0, 5 ] ), target: [ 0, 0, 0 ],
		options: { minDistance: 3, maxDistance: 7 },
		steps: [ ...Array( 30 ).fill( wheel( - 100 ) ), update, ...Array( 40 ).fill( wheel( 120 ) ), update ] },
	{ name: 'middle drag dollies', camera: perspective( [ 1, 1, 6 ] ), target: [ 0, 0, 0 ],
		steps: [ ...drag( 1, [ [ 300, 300 ], [ 300, 340 ], [ 310, 250 ] ] ), update ] },
	{ name: 'right drag pans in screen space', camera: perspective( [ 3, 2, 5 ] ), target: [ 0, 0.5, 0 ],
		steps: [ ...drag( 2, [ [ 300, 300 ], [ 360, 280 ], [ 420, 330 ] ] ), update ] },
	{ name: 'pan speed and pan in the ground plane', camera: perspective( [ 3, 4, 5 ] ), target: [ 0, 0, 0 ],
		options: { panSpeed: 2, screenSpacePanning: false },
		steps: [ ...drag( 2, [ [ 300, 300 ], [ 340, 360 ] ] ), update ] },
	{ name: 'shift + left drag pans, shift + right drag rotates', camera: perspective( [ 3, 2, 5 ] ), target: [ 0, 0, 0 ],
		steps: [ key( 'keydown', 'ShiftLeft', { shiftKey: true } ), ...drag( 0, [ [ 300, 300 ], [ 350, 320 ] ] ),
			...drag( 2, [ [ 300, 300 ], [ 350, 320 ] ] ), key( 'keyup', 'ShiftLeft' ), ...drag( 0, [ [ 300, 300 ], [ 310, 300 ] ] ), update ] },
	{ name: 'arrow keys pan by keyPanSpeed, with shift they rotate', camera: perspective( [ 2, 2, 5 ] ), target: [ 0, 0, 0 ],
		options: { keyPanSpeed: 12 },
		steps: [ key( 'keydown', 'ArrowLeft' ), key( 'keydown', 'ArrowUp' ), key( 'keydown', 'ArrowUp' ), update,
			key( 'keydown', 'ArrowRight', { shiftKey: true } ), key( 'keydown', 'ArrowDown', { ctrlKey: true } ), key( 'keydown', 'KeyW' ), update ] },
	{ name: 'damping spreads a drag over later updates', camera: perspective( [ 0, 2, 6 ] ), target: [ 0, 0, 0 ],
		options: { enableDamping: true, dampingFactor: 0.1 },
		steps: [ ...drag( 0, [ [ 300, 300 ], [ 380, 330 ] ] ), ...drag( 2, [ [ 300, 300 ], [ 320, 310 ] ] ), ...Array( 12 ).fill( update ) ] },
	{ name: 'orthographic camera zooms instead of moving, and pans by its extent', camera: orthographic( [ 4, 3, 5 ] ), target: [ 0, 0, 0 ],
		options: { maxZoom: 3 },
		steps: [ wheel( - 100 ), wheel( - 100 ), update, ...drag( 2, [ [ 200, 200 ], [ 260, 230 ] ] ), ...Array( 30 ).fill( wheel( - 100 ) ), update ] },
	{ name: 'one finger rotates, two fingers dolly and pan', camera: perspective( [ 3, 2, 5 ] ), target: [ 0, 0, 0 ],
		steps: [
			touch( 'touchstart', [ [ 7, 300, 300 ] ], [ [ 7, 300, 300 ] ] ),
			touch( 'touchmove', [ [ 7, 340, 310 ] ], [ [ 7, 340, 310 ] ] ),
			touch( 'touchstart', [ [ 7, 340, 310 ], [ 9, 440, 310 ] ], [ [ 9, 440, 310 ] ] ),
			touch( 'touchmove', [ [ 7, 330, 310 ], [ 9, 440, 310 ] ], [ [ 7, 330, 310 ] ] ),
			touch( 'touchmove', [ [ 7, 330, 310 ], [ 9, 470, 330 ] ], [ [ 9, 470, 330 ] ] ),
			touch( 'touchend', [ [ 7, 330, 310 ] ], [ [ 9, 470, 330 ] ] ),
			touch( 'touchmove', [ [ 7, 300, 290 ] ], [ [ 7, 300, 290 ] ] ),
			touch( 'touchend', [], [ [ 7, 300, 290 ] ] ),
			update,
		] },
	{ name: 'disabled controls ignore input', camera: perspective( [ 3, 2, 5 ] ), target: [ 0, 0, 0 ],
		options: { enabled: false },
		steps: [ ...drag( 0, [ [ 300, 300 ], [ 400, 350 ] ] ), wheel( 100 ), key( 'keydown', 'ArrowLeft' ), update ] },
	{ name: 'a wheel during a drag is ignored', camera: perspective( [ 3, 2, 5 ] ), target: [ 0, 0, 0 ],
		steps: [ down( 300, 300, 0 ), move( 320, 300 ), wheel( 300 ), move( 330, 300 ), up( 330, 300, 0 ), wheel( 100 ), update ] },
	{ name: 'saveState and reset', camera: perspective( [ 3, 2, 5 ] ), target: [ 0, 0, 0 ],
		steps: [ ...drag( 0, [ [ 300, 300 ], [ 350, 320 ] ] ), { op: 'saveState' }, ...drag( 2, [ [ 300, 300 ], [ 350, 320 ] ] ), wheel( 200 ),
			update, { op: 'reset' }, update ] },
	{ name: 'a camera with z up orbits around z', camera: perspective( [ 4, - 3, 2 ], { up: [ 0, 0, 1 ] } ), target: [ 0, 0, 0 ],
		steps: [ ...drag( 0, [ [ 300, 300 ], [ 360, 330 ] ] ), update ] },
];

function makeCamera( c ) {

	const camera = c.type === 'perspective' ?
		new THREE.PerspectiveCamera( c.fov, c.aspect, c.near, c.far ) :
		new THREE.OrthographicCamera( c.left, c.right, c.top, c.bottom, c.near, c.far );
	if ( c.up ) camera.up.fromArray( c.up );
	camera.position.fromArray( c.position );
	camera.updateMatrixWorld();
	return camera;

}

function run( c ) {

	const [ width, height ] = c.viewSize ?? [ 960, 540 ];
	const doc = new FakeTarget();
	const element = new FakeTarget();
	Object.assign( element, {
		clientWidth: width, clientHeight: height, style: {}, ownerDocument: doc,
		getRootNode: () => doc, setPointerCapture() {}, releasePointerCapture() {},
		getBoundingClientRect: () => ( { left: 0, top: 0, width, height } ),
	} );

	const camera = makeCamera( c.camera );
	const controls = new OrbitControls( camera, element );
	controls.listenToKeyEvents( element );
	// The player's controls keep the camera's matrices current after each update; do the same here.
	const threeUpdate = controls.update.bind( controls );
	controls.update = ( deltaTime ) => {

		const changed = threeUpdate( deltaTime );
		camera.updateMatrixWorld();
		return changed;

	};
	Object.assign( controls, c.options ?? {} );
	controls.target.fromArray( c.target );
	controls.update();

	// Whether anything changed since the last explicit update, as a frame loop would see it.
	let changedSinceUpdate = false;
	controls.addEventListener( 'change', () => changedSinceUpdate = true );

	const updates = [];
	let modifiers = { ctrlKey: false, shiftKey: false, metaKey: false };
	const prevent = { preventDefault() {} };
	for ( const s of c.steps ) {

		if ( s.op === 'update' ) {

			const changed = controls.update();
			updates.push( changed || changedSinceUpdate );
			changedSinceUpdate = false;

		} else if ( s.op === 'saveState' ) {

			controls.saveState();

		} else if ( s.op === 'reset' ) {

			controls.reset();

		} else if ( s.type === 'pointerdown' || s.type === 'pointermove' || s.type === 'pointerup' ) {

			const event = { ...prevent, ...modifiers, pointerId: 1, pointerType: 'mouse', button: s.button ?? - 1, clientX: s.x, clientY: s.y, pageX: s.x, pageY: s.y };
			( s.type === 'pointerdown' ? element : doc ).dispatch( s.type, event );

		} else if ( s.type === 'wheel' ) {

			element.dispatch( 'wheel', { ...prevent, ctrlKey: false, clientX: 0, clientY: 0, deltaY: s.deltaY, deltaMode: s.deltaMode } );

		} else if ( s.type === 'keydown' || s.type === 'keyup' ) {

			modifiers = { ctrlKey: s.ctrlKey, shiftKey: s.shiftKey, metaKey: s.metaKey };
			const event = { ...prevent, ...s };
			doc.dispatch( s.type, event );
			element.dispatch( s.type, event );

		} else if ( s.type.startsWith( 'touch' ) ) {

			const type = s.type === 'touchstart' ? 'pointerdown' : s.type === 'touchmove' ? 'pointermove' : 'pointerup';
			for ( const t of s.changedTouches ) {

				const event = { ...prevent, pointerId: 100 + t.identifier, pointerType: 'touch', button: 0, clientX: t.x, clientY: t.y, pageX: t.x, pageY: t.y };
				( type === 'pointerdown' ? element : doc ).dispatch( type, event );

			}

		}

	}

	return {
		position: camera.position.toArray(),
		quaternion: camera.quaternion.toArray(),
		target: controls.target.toArray(),
		zoom: camera.zoom,
		updates,
	};

}

const out = { three: THREE.REVISION, cases: cases.map( ( c ) => ( { ...c, viewSize: c.viewSize ?? [ 960, 540 ], expected: run( c ) } ) ) };
process.stdout.write( JSON.stringify( out, null, 1 ) + '\n' );
