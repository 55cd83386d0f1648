// Prints reference numbers for the scene node layer, computed with three.js r182 itself: Euler and quaternion
// conversions, matrix composition, hierarchies and their world matrices, attach, lookAt, cameras, frustum tests,
// bounds and the render list order. Every scenario carries its inputs so the C++ test replays the same steps.
//
// Regenerate the committed reference with:
//   node tests/render/scene_reference.mjs > tests/render/scene_reference.json

import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname( fileURLToPath( import.meta.url ) );
const threeSrc = path.join( here, '..', '..', 'third_party_npm', 'node_modules', 'three', 'src' );
const load = ( file ) => import( pathToFileURL( path.join( threeSrc, file ) ).href );

const THREE = await load( 'Three.Core.js' );
const { WebGLRenderList } = await load( 'renderers/webgl/WebGLRenderLists.js' );

const v3 = ( v ) => [ v.x, v.y, v.z ];
const quat = ( q ) => [ q.x, q.y, q.z, q.w ];
const euler = ( e ) => [ e.x, e.y, e.z ];
const mat = ( m ) => Array.from( m.elements );

const out = { three: THREE.REVISION };

// --- Euler <-> quaternion, every order, including the gimbal-lock branches ---

const orders = [ 'XYZ', 'YXZ', 'ZXY', 'ZYX', 'YZX', 'XZY' ];
const angleSets = [ [ 0.1, 0.2, 0.3 ], [ - 1.2, 0.7, 2.9 ], [ 0.5, Math.PI / 2, 0.3 ], [ Math.PI / 2, Math.PI / 2, 0.25 ],
	[ 3, - 1.5707963, 1 ], [ 0, 0, 0 ], [ - Math.PI, 0.01, - 0.01 ] ];
out.euler = [];
for ( const order of orders ) {

	for ( const angles of angleSets ) {

		const e = new THREE.Euler( ...angles, order );
		const q = new THREE.Quaternion().setFromEuler( e );
		const back = new THREE.Euler().setFromQuaternion( q, order );
		out.euler.push( { order, angles, quaternion: quat( q ), back: euler( back ) } );

	}

}

// --- Matrices: compose, decompose (with a mirrored scale), invert, multiply ---

{

	const p = new THREE.Vector3( 1.5, - 2, 3.25 );
	const q = new THREE.Quaternion().setFromEuler( new THREE.Euler( 0.4, - 0.9, 1.3 ) );
	const s = new THREE.Vector3( - 2, 0.5, 3 );
	const m = new THREE.Matrix4().compose( p, q, s );
	const dp = new THREE.Vector3(), dq = new THREE.Quaternion(), ds = new THREE.Vector3();
	m.clone().decompose( dp, dq, ds );
	const other = new THREE.Matrix4().makePerspective( - 1, 2, 1.5, - 0.5, 0.1, 50 );
	out.matrix = {
		position: v3( p ), quaternion: quat( q ), scale: v3( s ),
		composed: mat( m ),
		decomposed: { position: v3( dp ), quaternion: quat( dq ), scale: v3( ds ) },
		determinant: m.determinant(),
		inverse: mat( m.clone().invert() ),
		perspective: mat( other ),
		product: mat( new THREE.Matrix4().multiplyMatrices( other, m ) ),
		singularInverse: mat( new THREE.Matrix4().makeScale( 1, 0, 1 ).invert() ),
		normalMatrix: Array.from( new THREE.Matrix3().getNormalMatrix( m ).elements ),
	};

}

// --- A hierarchy: world matrices, world pose queries, local/world conversions ---

function transformed( obj, t ) {

	obj.position.fromArray( t.position );
	obj.rotation.set( ...t.rotation );
	obj.scale.fromArray( t.scale );
	return obj;

}

{

	const input = {
		root: { position: [ 1, 2, 3 ], rotation: [ 0.3, - 0.2, 0.1 ], scale: [ 2, 2, 2 ] },
		child: { position: [ 0, 1, 0 ], rotation: [ 0, 0.5, 0 ], scale: [ 1, 0.5, 1 ] },
		grandchild: { position: [ 1, 0, 0 ], rotation: [ 0.2, 0.2, - 0.4 ], scale: [ 1, 1, 1 ] },
		otherRoot: { position: [ - 3, 0, 1 ], rotation: [ 0, 1, 0 ], scale: [ 1.5, 1.5, 1.5 ] },
		lookTarget: [ 5, 5, 5 ],
		point: [ 0.5, - 1, 2 ],
	};
	const root = transformed( new THREE.Object3D(), input.root );
	const child = transformed( new THREE.Object3D(), input.child );
	const grandchild = transformed( new THREE.Object3D(), input.grandchild );
	root.add( child );
	child.add( grandchild );
	root.updateMatrixWorld();

	const result = {
		rootWorld: mat( root.matrixWorld ),
		childWorld: mat( child.matrixWorld ),
		grandchildWorld: mat( grandchild.matrixWorld ),
		grandchildWorldPosition: v3( grandchild.getWorldPosition( new THREE.Vector3() ) ),
		grandchildWorldQuaternion: quat( grandchild.getWorldQuaternion( new THREE.Quaternion() ) ),
		grandchildWorldScale: v3( grandchild.getWorldScale( new THREE.Vector3() ) ),
		grandchildWorldDirection: v3( grandchild.getWorldDirection( new THREE.Vector3() ) ),
		localToWorld: v3( grandchild.localToWorld( new THREE.Vector3( ...input.point ) ) ),
		worldToLocal: v3( grandchild.worldToLocal( new THREE.Vector3( ...input.point ) ) ),
	};

	// lookAt of a plain object and of a camera, both under the rotated child.
	const looker = new THREE.Object3D();
	child.add( looker );
	looker.lookAt( ...input.lookTarget );
	result.lookAtQuaternion = quat( looker.quaternion );
	const camera = new THREE.PerspectiveCamera();
	child.add( camera );
	camera.position.set( 0, 0, 2 );
	camera.lookAt( ...input.lookTarget );
	result.cameraLookAtQuaternion = quat( camera.quaternion );
	result.cameraLookAtRotation = euler( camera.rotation );
	camera.updateMatrixWorld();
	result.cameraWorldDirection = v3( camera.getWorldDirection( new THREE.Vector3() ) );
	result.cameraMatrixWorldInverse = mat( camera.matrixWorldInverse );

	// attach: the grandchild moves to another root and keeps its world pose.
	const otherRoot = transformed( new THREE.Object3D(), input.otherRoot );
	otherRoot.attach( grandchild );
	result.attachedPosition = v3( grandchild.position );
	result.attachedQuaternion = quat( grandchild.quaternion );
	result.attachedRotation = euler( grandchild.rotation );
	result.attachedScale = v3( grandchild.scale );
	result.attachedWorld = mat( grandchild.matrixWorld );

	out.hierarchy = { input, result };

}

// --- Update flags: matrixAutoUpdate and matrixWorldAutoUpdate ---

{

	const parent = new THREE.Object3D();
	const child = new THREE.Object3D();
	parent.add( child );
	parent.matrixAutoUpdate = false;
	parent.position.set( 5, 0, 0 );
	child.position.set( 1, 0, 0 );
	parent.updateMatrixWorld();
	const steps = [ { parentWorld: mat( parent.matrixWorld ), childWorld: mat( child.matrixWorld ) } ];
	parent.updateMatrix();
	parent.updateMatrixWorld();
	steps.push( { parentWorld: mat( parent.matrixWorld ), childWorld: mat( child.matrixWorld ) } );
	child.matrixWorldAutoUpdate = false;
	child.position.set( 2, 0, 0 );
	parent.updateMatrixWorld( true );
	steps.push( { parentWorld: mat( parent.matrixWorld ), childWorld: mat( child.matrixWorld ), childMatrix: mat( child.matrix ) } );
	out.updateFlags = steps;

}

// --- Transform operations ---

{

	const o = new THREE.Object3D();
	o.rotation.order = 'YXZ';
	o.rotation.set( 0.2, 0.4, 0.6 );
	o.rotateOnAxis( new THREE.Vector3( 0, 1, 0 ), 0.3 );
	o.rotateOnWorldAxis( new THREE.Vector3( 1, 0, 0 ), - 0.7 );
	o.rotateX( 0.1 );
	o.rotateZ( - 0.2 );
	o.translateOnAxis( new THREE.Vector3( 0, 0, 1 ), 3 );
	o.translateX( - 1 );
	const afterRotations = { quaternion: quat( o.quaternion ), rotation: euler( o.rotation ), position: v3( o.position ) };
	const m = new THREE.Matrix4().compose( new THREE.Vector3( 1, 1, 0 ), new THREE.Quaternion().setFromEuler( new THREE.Euler( 0, 0, 0.9 ) ), new THREE.Vector3( 2, 3, 1 ) );
	o.applyMatrix4( m );
	out.operations = {
		afterRotations,
		applied: mat( m ),
		afterApply: { quaternion: quat( o.quaternion ), rotation: euler( o.rotation ), position: v3( o.position ), scale: v3( o.scale ) },
	};

}

// --- Cameras ---

{

	const c = new THREE.PerspectiveCamera( 60, 16 / 9, 0.1, 1000 );
	const cases = { base: mat( c.projectionMatrix ), baseInverse: mat( c.projectionMatrixInverse ) };
	c.zoom = 2;
	c.updateProjectionMatrix();
	cases.zoomed = mat( c.projectionMatrix );
	cases.effectiveFov = c.getEffectiveFOV();
	cases.focalLength = c.getFocalLength();
	c.setViewOffset( 1920, 1080, 480, 270, 960, 540 );
	cases.viewOffset = mat( c.projectionMatrix );
	cases.viewOffsetAspect = c.aspect;
	c.clearViewOffset();
	cases.cleared = mat( c.projectionMatrix );
	c.filmOffset = 5;
	c.updateProjectionMatrix();
	cases.filmOffset = mat( c.projectionMatrix );
	c.filmOffset = 0;
	c.zoom = 1;
	c.aspect = 0.75;
	c.setFocalLength( 50 );
	cases.fovFromFocalLength = c.fov;
	cases.filmWidth = c.getFilmWidth();
	cases.viewSize = ( () => {

		const s = c.getViewSize( 10, new THREE.Vector2() );
		return [ s.x, s.y ];

	} )();
	out.perspective = cases;

	const o = new THREE.OrthographicCamera( - 4, 4, 3, - 3, 0.1, 100 );
	const ortho = { base: mat( o.projectionMatrix ) };
	o.zoom = 1.5;
	o.updateProjectionMatrix();
	ortho.zoomed = mat( o.projectionMatrix );
	o.setViewOffset( 800, 600, 200, 100, 400, 300 );
	ortho.viewOffset = mat( o.projectionMatrix );
	out.orthographic = ortho;

}

// --- Frustum culling ---

{

	const camera = new THREE.PerspectiveCamera( 50, 1.5, 0.5, 60 );
	camera.position.set( 0, 2, 10 );
	camera.lookAt( 0, 0, 0 );
	camera.updateMatrixWorld();
	const projScreen = new THREE.Matrix4().multiplyMatrices( camera.projectionMatrix, camera.matrixWorldInverse );
	const frustum = new THREE.Frustum().setFromProjectionMatrix( projScreen );
	const spheres = [ [ 0, 0, 0, 1 ], [ 100, 0, 0, 1 ], [ 0, 0, 11, 0.4 ], [ 0, 0, 11, 2 ], [ 7, 0, 0, 2.2 ], [ 7, 0, 0, 1 ],
		[ 0, 2, - 60, 10 ], [ 0, 2, - 49, 0.5 ] ];
	const boxes = [ [ - 1, - 1, - 1, 1, 1, 1 ], [ 20, 0, 0, 21, 1, 1 ], [ 5, - 1, - 1, 50, 1, 1 ], [ - 1, - 1, 10.6, 1, 1, 12 ] ];
	const points = [ [ 0, 0, 0 ], [ 0, 2, 9.6 ], [ 0, 2, 9.4 ], [ 0, 0, - 51 ], [ 4.9, 0, 0 ] ];
	out.frustum = {
		camera: { fov: 50, aspect: 1.5, near: 0.5, far: 60, position: [ 0, 2, 10 ], target: [ 0, 0, 0 ] },
		projScreen: mat( projScreen ),
		planes: frustum.planes.map( ( p ) => [ p.normal.x, p.normal.y, p.normal.z, p.constant ] ),
		spheres: spheres.map( ( s ) => ( { sphere: s, inside: frustum.intersectsSphere( new THREE.Sphere( new THREE.Vector3( s[ 0 ], s[ 1 ], s[ 2 ] ), s[ 3 ] ) ) } ) ),
		boxes: boxes.map( ( b ) => ( { box: b, inside: frustum.intersectsBox( new THREE.Box3( new THREE.Vector3( b[ 0 ], b[ 1 ], b[ 2 ] ), new THREE.Vector3( b[ 3 ], b[ 4 ], b[ 5 ] ) ) ) } ) ),
		points: points.map( ( p ) => ( { point: p, inside: frustum.containsPoint( new THREE.Vector3( ...p ) ) } ) ),
	};

}

// --- Bounds ---

{

	const positions = new Float32Array( [ 0.1, 0.2, 0.3, - 1.7, 2.5, 0.9, 3.3, - 0.4, - 2.2, 0.05, 1.1, 4.4, - 0.6, - 3.3, 1.0, 2.2, 2.2, 2.2 ] );
	const geometry = new THREE.BufferGeometry();
	geometry.setAttribute( 'position', new THREE.BufferAttribute( positions, 3 ) );
	geometry.computeBoundingBox();
	geometry.computeBoundingSphere();
	const m = new THREE.Matrix4().compose( new THREE.Vector3( 1, - 2, 0.5 ), new THREE.Quaternion().setFromEuler( new THREE.Euler( 0.3, 0.6, - 0.2 ) ), new THREE.Vector3( 1, 2.5, 0.75 ) );
	const box = geometry.boundingBox.clone().applyMatrix4( m );
	const sphere = geometry.boundingSphere.clone().applyMatrix4( m );
	const union = new THREE.Sphere( new THREE.Vector3( 0, 0, 0 ), 1 ).union( new THREE.Sphere( new THREE.Vector3( 3, 1, 0 ), 0.5 ) );
	out.bounds = {
		positions: Array.from( positions ),
		matrix: mat( m ),
		box: [ ...v3( geometry.boundingBox.min ), ...v3( geometry.boundingBox.max ) ],
		sphere: [ ...v3( geometry.boundingSphere.center ), geometry.boundingSphere.radius ],
		transformedBox: [ ...v3( box.min ), ...v3( box.max ) ],
		transformedSphere: [ ...v3( sphere.center ), sphere.radius ],
		boxSphere: ( () => {

			const s = geometry.boundingBox.getBoundingSphere( new THREE.Sphere() );
			return [ ...v3( s.center ), s.radius ];

		} )(),
		union: [ ...v3( union.center ), union.radius ],
	};

}

// --- Render list order, and the depth key ---

{

	const items = [
		{ id: 10, materialId: 3, groupOrder: 0, renderOrder: 0, z: 5, transparent: false, transmission: 0 },
		{ id: 11, materialId: 1, groupOrder: 0, renderOrder: 0, z: 9, transparent: false, transmission: 0 },
		{ id: 12, materialId: 1, groupOrder: 0, renderOrder: 0, z: 2, transparent: false, transmission: 0 },
		{ id: 13, materialId: 1, groupOrder: 0, renderOrder: 0, z: 2, transparent: false, transmission: 0 },
		{ id: 14, materialId: 7, groupOrder: 0, renderOrder: - 1, z: 50, transparent: false, transmission: 0 },
		{ id: 15, materialId: 0, groupOrder: 2, renderOrder: - 5, z: 0, transparent: false, transmission: 0 },
		{ id: 16, materialId: 4, groupOrder: 0, renderOrder: 0, z: 3, transparent: true, transmission: 0 },
		{ id: 17, materialId: 5, groupOrder: 0, renderOrder: 0, z: 8, transparent: true, transmission: 0 },
		{ id: 18, materialId: 6, groupOrder: 0, renderOrder: 1, z: 1, transparent: true, transmission: 0 },
		{ id: 19, materialId: 2, groupOrder: 0, renderOrder: 0, z: 8, transparent: true, transmission: 0 },
		{ id: 20, materialId: 8, groupOrder: 0, renderOrder: 0, z: 4, transparent: true, transmission: 0.5 },
		{ id: 21, materialId: 9, groupOrder: 0, renderOrder: 0, z: 6, transparent: false, transmission: 1 },
		{ id: 22, materialId: 2, groupOrder: - 1, renderOrder: 3, z: 1, transparent: true, transmission: 0 },
		{ id: 23, materialId: 1, groupOrder: 0, renderOrder: 0, z: - 4, transparent: false, transmission: 0 },
	];
	const list = new WebGLRenderList();
	list.init();
	for ( const item of items ) {

		list.push( { id: item.id, renderOrder: item.renderOrder }, null,
			{ id: item.materialId, transparent: item.transparent, transmission: item.transmission }, item.groupOrder, item.z, null );

	}

	list.sort();
	const ids = ( l ) => l.map( ( i ) => i.id );

	const m = new THREE.Matrix4().compose( new THREE.Vector3( 2, 0, - 5 ), new THREE.Quaternion().setFromEuler( new THREE.Euler( 0.1, 0.2, 0.3 ) ), new THREE.Vector3( 1, 1, 1 ) );
	const center = new THREE.Vector3( 0.5, 0.25, - 1 );
	const projScreen = out.frustum.projScreen;
	const depth = new THREE.Vector4().copy( center ).applyMatrix4( m ).applyMatrix4( new THREE.Matrix4().fromArray( projScreen ) ).z;

	out.renderList = {
		items,
		opaque: ids( list.opaque ),
		transmissive: ids( list.transmissive ),
		transparent: ids( list.transparent ),
		depth: { center: v3( center ), matrixWorld: mat( m ), projScreen, z: depth },
	};

}

// --- BoxGeometry vertex data ---

{

	const g = new THREE.BoxGeometry( 1, 2, 3, 2, 1, 3 );
	out.boxGeometry = {
		parameters: [ 1, 2, 3, 2, 1, 3 ],
		position: Array.from( g.attributes.position.array ),
		normal: Array.from( g.attributes.normal.array ),
		uv: Array.from( g.attributes.uv.array ),
		index: Array.from( g.index.array ),
		groups: g.groups.map( ( gr ) => [ gr.start, gr.count, gr.materialIndex ] ),
		boundingSphere: ( () => {

			g.computeBoundingSphere();
			return [ ...v3( g.boundingSphere.center ), g.boundingSphere.radius ];

		} )(),
	};

}

// --- Lights gathered into uniforms (WebGLLights.setup and setupView) ---

{

	const { WebGLLights } = await load( 'renderers/webgl/WebGLLights.js' );
	const specs = [
		{ name: 'plainSpot', type: 'spot', color: [ 1, 0.9, 0.8 ], intensity: 3, position: [ 0, 4, 4 ], target: [ 0, 0, 0 ], angle: 0.5, penumbra: 0.1, distance: 0, decay: 2 },
		{ name: 'ambient', type: 'ambient', color: [ 0.2, 0.25, 0.3 ], intensity: 2 },
		{ name: 'sunShadow', type: 'directional', color: [ 1, 0.95, 0.9 ], intensity: 2.5, position: [ 3, 10, 5 ], target: [ 1, 0, 0 ], castShadow: true,
			shadow: { bias: - 0.001, normalBias: 0.02, radius: 2, mapSize: [ 1024, 2048 ], intensity: 0.8 } },
		{ name: 'mapOnlySpot', type: 'spot', color: [ 0.5, 0.5, 1 ], intensity: 10, position: [ - 3, 6, 0 ], target: [ 0, 0, 0 ], angle: 0.3, penumbra: 0.5, distance: 15, decay: 1, map: true },
		{ name: 'fill', type: 'directional', color: [ 0.4, 0.5, 0.6 ], intensity: 0.5 },
		{ name: 'bulbShadow', type: 'point', color: [ 1, 0.6, 0.2 ], intensity: 40, position: [ - 2, 3, 1 ], distance: 20, decay: 2, castShadow: true,
			shadow: { bias: 0.0005, normalBias: 0, radius: 1, mapSize: [ 256, 256 ], intensity: 1 } },
		{ name: 'shadowSpot', type: 'spot', color: [ 1, 1, 1 ], intensity: 5, position: [ 2, 5, - 1 ], target: [ 0, 1, 0 ], angle: 0.7, penumbra: 0, distance: 0, decay: 2, castShadow: true,
			shadow: { bias: 0, normalBias: 0, radius: 3, mapSize: [ 512, 512 ], intensity: 1 } },
		{ name: 'bulb', type: 'point', color: [ 0.2, 1, 0.2 ], intensity: 5, position: [ 4, 1, - 3 ], distance: 0, decay: 1.5 },
		{ name: 'cookieShadowSpot', type: 'spot', color: [ 1, 0.2, 0.2 ], intensity: 8, position: [ 0, 7, 3 ], target: [ 0, 0, - 2 ], angle: 0.4, penumbra: 0.3, distance: 30, decay: 2, castShadow: true, map: true,
			shadow: { bias: - 0.0002, normalBias: 0.01, radius: 1.5, mapSize: [ 1024, 512 ], intensity: 0.5 } },
		{ name: 'sky', type: 'hemisphere', color: [ 0.6, 0.7, 1 ], groundColor: [ 0.3, 0.2, 0.1 ], intensity: 0.8, position: [ 0, 10, 2 ] },
		{ name: 'panel', type: 'rectArea', color: [ 1, 1, 0.9 ], intensity: 4, position: [ 2, 3, 4 ], lookAt: [ 0, 0, 0 ], width: 4, height: 2 },
		{ name: 'probe', type: 'probe', intensity: 0.7, coefficients: [ [ 0.5, 0.6, 0.7 ], [ 0.1, 0, - 0.1 ], [ 0.05, 0.05, 0.05 ], [ - 0.02, 0.03, 0 ], [ 0, 0, 0.01 ], [ 0.01, 0.02, 0.03 ], [ 0, 0, 0 ], [ - 0.01, 0, 0 ], [ 0.02, 0.01, 0 ] ] },
	];
	const scene = new THREE.Scene();
	const lights = [];
	for ( const spec of specs ) {

		const color = spec.color ? new THREE.Color( ...spec.color ) : undefined;
		let light;
		switch ( spec.type ) {

			case 'ambient': light = new THREE.AmbientLight( color, spec.intensity ); break;
			case 'directional': light = new THREE.DirectionalLight( color, spec.intensity ); break;
			case 'point': light = new THREE.PointLight( color, spec.intensity, spec.distance, spec.decay ); break;
			case 'spot': light = new THREE.SpotLight( color, spec.intensity, spec.distance, spec.angle, spec.penumbra, spec.decay ); break;
			case 'hemisphere': light = new THREE.HemisphereLight( color, new THREE.Color( ...spec.groundColor ), spec.intensity ); break;
			case 'rectArea': light = new THREE.RectAreaLight( color, spec.intensity, spec.width, spec.height ); break;
			case 'probe': {

				const sh = new THREE.SphericalHarmonics3();
				sh.coefficients.forEach( ( c, i ) => c.fromArray( spec.coefficients[ i ] ) );
				light = new THREE.LightProbe( sh, spec.intensity );
				break;

			}

		}

		light.name = spec.name;
		if ( spec.position ) light.position.fromArray( spec.position );
		if ( spec.target ) {

			light.target.position.fromArray( spec.target );
			scene.add( light.target );

		}

		if ( spec.castShadow ) {

			light.castShadow = true;
			Object.assign( light.shadow, { bias: spec.shadow.bias, normalBias: spec.shadow.normalBias, radius: spec.shadow.radius, intensity: spec.shadow.intensity } );
			light.shadow.mapSize.fromArray( spec.shadow.mapSize );

		}

		if ( spec.map ) light.map = new THREE.Texture();
		scene.add( light );
		if ( spec.lookAt ) light.lookAt( ...spec.lookAt );
		lights.push( light );

	}

	const camera = new THREE.PerspectiveCamera( 45, 1.25, 0.1, 100 );
	camera.position.set( 1, 2, 8 );
	camera.lookAt( 0, 1, 0 );
	scene.add( camera );
	scene.updateMatrixWorld();

	const state = new WebGLLights( { has: () => false } );
	state.setup( lights );
	state.setupView( lights, camera );
	const s = state.state;
	const shadowOf = ( u ) => ( { shadowIntensity: u.shadowIntensity, shadowBias: u.shadowBias, shadowNormalBias: u.shadowNormalBias, shadowRadius: u.shadowRadius,
		shadowMapSize: [ u.shadowMapSize.x, u.shadowMapSize.y ], shadowCameraNear: u.shadowCameraNear, shadowCameraFar: u.shadowCameraFar } );
	out.lights = {
		specs,
		camera: { fov: 45, aspect: 1.25, near: 0.1, far: 100, position: [ 1, 2, 8 ], target: [ 0, 1, 0 ] },
		order: lights.map( ( l ) => l.name ),
		ambient: s.ambient.slice(),
		probe: s.probe.map( v3 ),
		directional: s.directional.map( ( u ) => ( { direction: v3( u.direction ), color: [ u.color.r, u.color.g, u.color.b ] } ) ),
		directionalShadow: s.directionalShadow.map( shadowOf ),
		spot: s.spot.map( ( u ) => ( { position: v3( u.position ), direction: v3( u.direction ), color: [ u.color.r, u.color.g, u.color.b ],
			distance: u.distance, coneCos: u.coneCos, penumbraCos: u.penumbraCos, decay: u.decay } ) ),
		spotShadow: s.spotShadow.map( shadowOf ),
		spotLightMatrix: s.spotLightMatrix.map( mat ),
		spotLightMapCount: s.spotLightMap.length,
		point: s.point.map( ( u ) => ( { position: v3( u.position ), color: [ u.color.r, u.color.g, u.color.b ], distance: u.distance, decay: u.decay } ) ),
		pointShadow: s.pointShadow.map( shadowOf ),
		hemi: s.hemi.map( ( u ) => ( { direction: v3( u.direction ), skyColor: [ u.skyColor.r, u.skyColor.g, u.skyColor.b ], groundColor: [ u.groundColor.r, u.groundColor.g, u.groundColor.b ] } ) ),
		rectArea: s.rectArea.map( ( u ) => ( { position: v3( u.position ), color: [ u.color.r, u.color.g, u.color.b ], halfWidth: v3( u.halfWidth ), halfHeight: v3( u.halfHeight ) } ) ),
		numSpotLightShadowsWithMaps: s.numSpotLightShadowsWithMaps,
		numLightProbes: s.numLightProbes,
	};

}

process.stdout.write( JSON.stringify( out, null, '\t' ) + '\n' );
